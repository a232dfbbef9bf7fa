// Test helper: a stand-in for the desktop's mail portal on a private session
// bus (run under dbus-run-session). It records every ComposeEmail call and
// answers it as the test chooses.
//
//   fake_portal READY_FILE RECORD_FILE MODE WATCH_PID
//
// READY_FILE is written (whole, by rename) once the portal is on the bus:
// the bus address, then this helper's pid, one a line. MODE:
//   absent     on the bus, but the portal's name is not taken
//   no-email   the portal is there, without the Email interface
//   respond=N  the request is answered with Response(N)
//   error      the call is refused with a portal error
//   vanish     the request is taken, then the portal leaves without answering
//   silent     the request is taken and never answered
// The helper ends on SIGTERM, or once WATCH_PID (the test) is gone.
//
// The record, one item a line (\n, \r and \\ escaped), written before the
// reply so it is complete when the caller sees the answer:
//   parent=..., request=<the path answered>, token=..., addresses=a,b,
//   cc=..., bcc=..., subject=..., body=..., then for each descriptor
//   "attachment mode=<r|w|rw> size=<bytes> content=<the bytes read>";
//   options the portal does not know are listed as "other=<name>"; a request
//   the caller gives up adds "closed=<its path>".
#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/line_escape.h"

using vellora::platform::escapeLine;

namespace {

const char kIntrospection[] =
    "<node>"
    "  <interface name='org.freedesktop.portal.Email'>"
    "    <method name='ComposeEmail'>"
    "      <arg type='s' name='parent_window' direction='in'/>"
    "      <arg type='a{sv}' name='options' direction='in'/>"
    "      <arg type='o' name='handle' direction='out'/>"
    "    </method>"
    "    <property name='version' type='u' access='read'/>"
    "  </interface>"
    "  <interface name='org.freedesktop.portal.OpenURI'>"
    "    <method name='OpenURI'>"
    "      <arg type='s' name='parent_window' direction='in'/>"
    "      <arg type='s' name='uri' direction='in'/>"
    "      <arg type='a{sv}' name='options' direction='in'/>"
    "      <arg type='o' name='handle' direction='out'/>"
    "    </method>"
    "  </interface>"
    "</node>";

struct State {
  std::string recordFile;
  std::string mode;
  GMainLoop* loop = nullptr;
  unsigned requests = 0;
};

std::string joined(GVariant* list) {
  std::string out;
  gsize n = 0;
  const gchar** items = g_variant_get_strv(list, &n);
  for (gsize k = 0; k < n; ++k) out += (k ? "," : "") + std::string(items[k]);
  g_free(items);
  return out;
}

std::string describeFd(int fd) {
  int flags = fcntl(fd, F_GETFL);
  const char* mode = (flags & O_ACCMODE) == O_RDONLY ? "r" : (flags & O_ACCMODE) == O_WRONLY ? "w" : "rw";
  std::string content;
  char buffer[4096];
  ssize_t n;
  // pread: the descriptor's offset belongs to whoever else holds it.
  while ((n = pread(fd, buffer, sizeof buffer, static_cast<off_t>(content.size()))) > 0)
    content.append(buffer, static_cast<std::size_t>(n));
  return std::string("attachment mode=") + mode + " size=" + std::to_string(content.size()) +
         " content=" + escapeLine(content);
}

void writeRecord(const State& state, const std::string& text) {
  if (FILE* file = std::fopen(state.recordFile.c_str(), "ab")) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
}

gboolean quitLoop(gpointer data) {
  g_main_loop_quit(static_cast<State*>(data)->loop);
  return G_SOURCE_REMOVE;
}

void handleCall(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar* interface,
                const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* state = static_cast<State*>(data);
  if (std::strcmp(interface, "org.freedesktop.portal.Email") != 0 ||
      std::strcmp(method, "ComposeEmail") != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no");
    return;
  }
  const gchar* parent = nullptr;
  GVariant* options = nullptr;
  g_variant_get(parameters, "(&s@a{sv})", &parent, &options);

  std::string token;
  std::string record = "parent=" + escapeLine(parent) + "\n";
  std::string fields;
  GVariantIter iter;
  g_variant_iter_init(&iter, options);
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  GUnixFDList* fds = g_dbus_message_get_unix_fd_list(g_dbus_method_invocation_get_message(invocation));
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    std::string name = key;
    if (name == "handle_token" && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
      token = g_variant_get_string(value, nullptr);
    } else if ((name == "addresses" || name == "cc" || name == "bcc") &&
               g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
      fields += name + "=" + escapeLine(joined(value)) + "\n";
    } else if ((name == "subject" || name == "body") && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
      fields += name + "=" + escapeLine(g_variant_get_string(value, nullptr)) + "\n";
    } else if (name == "attachment_fds" && g_variant_is_of_type(value, G_VARIANT_TYPE("ah"))) {
      for (gsize k = 0; k < g_variant_n_children(value); ++k) {
        gint32 index = -1;
        g_variant_get_child(value, k, "h", &index);
        int fd = fds && index >= 0 && index < g_unix_fd_list_get_length(fds)
                     ? g_unix_fd_list_get(fds, index, nullptr)
                     : -1;
        fields += (fd >= 0 ? describeFd(fd) : std::string("attachment bad-index")) + "\n";
        if (fd >= 0) close(fd);
      }
    } else {
      fields += "other=" + name + "\n";
    }
    g_variant_unref(value);
  }
  g_variant_unref(options);

  std::string senderPart = sender[0] == ':' ? sender + 1 : sender;
  for (char& c : senderPart)
    if (c == '.') c = '_';
  std::string path = "/org/freedesktop/portal/desktop/request/" + senderPart + "/" +
                     (token.empty() ? "t" + std::to_string(++state->requests) : token);
  record += "request=" + path + "\ntoken=" + token + "\n" + fields;
  writeRecord(*state, record);

  if (state->mode == "error") {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.InvalidArgument",
                                               "refused by the test");
    return;
  }
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
  if (state->mode.rfind("respond=", 0) == 0) {
    guint32 response = static_cast<guint32>(std::strtoul(state->mode.c_str() + 8, nullptr, 10));
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    g_dbus_connection_emit_signal(connection, nullptr, path.c_str(), "org.freedesktop.portal.Request",
                                  "Response", g_variant_new("(ua{sv})", response, &results), nullptr);
  } else if (state->mode == "vanish") {
    g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    g_idle_add(quitLoop, state);
  }
}

GVariant* getProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                      GError**, gpointer) {
  return std::strcmp(property, "version") == 0 ? g_variant_new_uint32(4) : nullptr;
}

// Sees every incoming message (on GDBus's worker thread): a Close of a
// request is recorded as "closed=<path>", then left to the usual reply.
GDBusMessage* watchCloses(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
      g_strcmp0(g_dbus_message_get_interface(message), "org.freedesktop.portal.Request") == 0 &&
      g_strcmp0(g_dbus_message_get_member(message), "Close") == 0)
    writeRecord(*static_cast<State*>(data), "closed=" + std::string(g_dbus_message_get_path(message)) + "\n");
  return message;
}

gboolean checkWatched(gpointer data) {
  auto* watched = static_cast<std::pair<pid_t, State*>*>(data);
  if (kill(watched->first, 0) != 0) {
    g_main_loop_quit(watched->second->loop);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: fake_portal READY_FILE RECORD_FILE MODE WATCH_PID\n");
    return 2;
  }
  State state;
  state.recordFile = argv[2];
  state.mode = argv[3];
  std::pair<pid_t, State*> watched{static_cast<pid_t>(std::atol(argv[4])), &state};
  state.loop = g_main_loop_new(nullptr, FALSE);

  GError* error = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!connection) {
    std::fprintf(stderr, "fake_portal: %s\n", error->message);
    return 1;
  }
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  if (!node) return 1;
  g_dbus_connection_add_filter(connection, watchCloses, &state, nullptr);
  if (state.mode != "absent") {
    static const GDBusInterfaceVTable vtable = {handleCall, getProperty, nullptr, {}};
    // Without the Email interface, only the other one is on the object.
    for (int k = state.mode == "no-email" ? 1 : 0; k < 2; ++k)
      if (!g_dbus_connection_register_object(connection, "/org/freedesktop/portal/desktop",
                                             node->interfaces[k], &vtable, &state, nullptr, &error)) {
        std::fprintf(stderr, "fake_portal: %s\n", error->message);
        return 1;
      }
    GVariant* owned = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!owned) {
      std::fprintf(stderr, "fake_portal: %s\n", error->message);
      return 1;
    }
    g_variant_unref(owned);
  }

  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string ready = std::string(address ? address : "") + "\n" + std::to_string(getpid()) + "\n";
  std::string temp = std::string(argv[1]) + ".part";
  FILE* file = std::fopen(temp.c_str(), "wb");
  if (!file) return 1;
  std::fwrite(ready.data(), 1, ready.size(), file);
  std::fclose(file);
  if (std::rename(temp.c_str(), argv[1]) != 0) return 1;

  g_unix_signal_add(SIGTERM, quitLoop, &state);
  g_timeout_add(100, checkWatched, &watched);
  g_main_loop_run(state.loop);

  g_dbus_connection_flush_sync(connection, nullptr, nullptr);
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
  g_dbus_node_info_unref(node);
  g_main_loop_unref(state.loop);
  return 0;
}
