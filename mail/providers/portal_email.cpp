// The mail portal client. One private connection to the session bus per
// send, with its own main context, so the library neither touches the host
// program's shared bus connection nor runs anything on its main loop; all of
// it is gone again before the call returns, so the sender may unload us.
//
// The request, step by step:
//  1. The session bus is $DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus
//     when that socket exists. Nothing else: GIO's X11 "autolaunch" would
//     start a bus of its own just for us. No bus: NotTaken.
//  2. Response signals of the portal are subscribed to before the call, on
//     every request path: the portal may answer before the call returns.
//     The call passes a handle_token, so the request's path is known in
//     advance; a portal that ignores the token names it in its reply.
//  3. ComposeEmail(s parent_window, a{sv} options) with "addresses", "cc",
//     "bcc", "subject", "body" and "attachment_fds" (ah: the files opened
//     read-only here, the descriptors travel with the message; no path is
//     handed over). The call itself may take kCallTimeoutMs. An error of any
//     kind (no portal: ServiceUnknown; no Email backend: UnknownMethod or
//     UnknownInterface; arguments refused) means the portal did not take
//     the request: NotTaken, and the caller tries xdg-email.
//  4. Then the wait for Response(u, a{sv}) on the request's path: 0 Opened,
//     1 Cancelled, anything else NotTaken. The portal answers once the mail
//     program has its compose window open (or the user chose none), not when
//     the mail is sent; a chooser may be on screen meanwhile, so the wait is
//     long (kResponseWaitMs). When the portal leaves the bus, or the bus
//     goes, or the wait ends, the request is given up (Request.Close) and the
//     result is Lost: whether a window opened is unknown, so neither success
//     nor a second compose window through xdg-email.
//
// The portal takes only addresses of the HTML form's e-mail syntax and a
// one-line subject of at most 200 characters, and refuses the whole request
// otherwise. So addresses it would refuse are left out (and named on
// standard error), line breaks in the subject become blanks and a longer
// subject is cut. Texts that are not UTF-8 get U+FFFD for their bad bytes:
// D-Bus strings must be UTF-8.
#include "mail/providers/portal_email.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_descriptor.h"

namespace vellora::mapi::provider {

namespace {

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kEmailInterface[] = "org.freedesktop.portal.Email";
constexpr char kRequestInterface[] = "org.freedesktop.portal.Request";
constexpr int kCallTimeoutMs = 25000;
constexpr int kResponseWaitMs = 10 * 60 * 1000;
// Tests that need the wait to end set a shorter one.
constexpr char kResponseWaitEnv[] = "VELLORA_MAPI_PORTAL_WAIT_MS";
constexpr long kMaxSubjectCharacters = 200;

// GLib objects released at the end of a scope.
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct GVariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};

std::string sessionBusAddress() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return address;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return {};
  std::string socket = std::string(runtime) + "/bus";
  struct stat st {};
  if (stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
  gchar* escaped = g_dbus_address_escape_value(socket.c_str());
  std::string result = std::string("unix:path=") + escaped;
  g_free(escaped);
  return result;
}

std::string validUtf8(const std::string& text) {
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string result = valid;
  g_free(valid);
  return result;
}

bool isLabelCharacter(char c) { return g_ascii_isalnum(c) || c == '-'; }

// The HTML form's e-mail address syntax, which the portal insists on.
bool portalTakesAddress(const std::string& address) {
  std::size_t at = address.find('@');
  if (at == 0 || at == std::string::npos) return false;
  static const char kLocalExtra[] = ".!#$%&'*+/=?^_`{|}~-";
  for (std::size_t k = 0; k < at; ++k) {
    char c = address[k];
    if (!g_ascii_isalnum(c) && !std::strchr(kLocalExtra, c)) return false;
  }
  std::size_t start = at + 1;
  for (;;) {
    std::size_t end = address.find('.', start);
    if (end == std::string::npos) end = address.size();
    std::size_t length = end - start;
    if (length == 0 || length > 63) return false;
    if (address[start] == '-' || address[end - 1] == '-') return false;
    for (std::size_t k = start; k < end; ++k)
      if (!isLabelCharacter(address[k])) return false;
    if (end == address.size()) return true;
    start = end + 1;
  }
}

GVariant* addressList(const std::vector<std::string>& addresses) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_STRING_ARRAY);
  for (const std::string& address : addresses) {
    if (portalTakesAddress(address))
      g_variant_builder_add(&builder, "s", address.c_str());
    else
      std::fprintf(stderr, "mapi32: recipient \"%s\" left out: the mail portal takes no such address\n",
                   address.c_str());
  }
  return g_variant_builder_end(&builder);
}

// One line, at most 200 characters.
std::string portalSubject(const std::string& subject) {
  std::string line;
  for (std::size_t k = 0; k < subject.size(); ++k) {
    if (subject[k] == '\r' || subject[k] == '\n') {
      if (line.empty() || line.back() != ' ') line += ' ';
      while (k + 1 < subject.size() && (subject[k + 1] == '\r' || subject[k + 1] == '\n')) ++k;
    } else {
      line += subject[k];
    }
  }
  line = validUtf8(line);
  if (g_utf8_strlen(line.c_str(), -1) > kMaxSubjectCharacters) {
    const gchar* cut = g_utf8_offset_to_pointer(line.c_str(), kMaxSubjectCharacters);
    line.resize(static_cast<std::size_t>(cut - line.c_str()));
  }
  return line;
}

// The unique name as it appears in request paths: ":1.42" -> "1_42".
std::string senderToken(const char* uniqueName) {
  std::string token = uniqueName && *uniqueName == ':' ? uniqueName + 1 : (uniqueName ? uniqueName : "");
  for (char& c : token)
    if (c == '.') c = '_';
  return token;
}

std::string newHandleToken() {
  static std::atomic<unsigned> counter{0};
  return "vellora" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

// What the signal handlers see and fill in while the send waits.
struct Wait {
  std::string requestPath;  // empty until known
  struct Answer {
    std::string path;
    guint32 response;
  };
  std::vector<Answer> answers;  // every Response seen, whatever its path
  bool portalGone = false;
  bool timedOut = false;

  bool answered(guint32* response) const {
    for (const Answer& a : answers)
      if (a.path == requestPath) {
        *response = a.response;
        return true;
      }
    return false;
  }
};

void onResponse(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*,
                GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  guint32 response = 2;
  g_variant_get_child(parameters, 0, "u", &response);
  static_cast<Wait*>(data)->answers.push_back({path, response});
}

void onNameOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
  const gchar* name = nullptr;
  const gchar* newOwner = nullptr;
  g_variant_get(parameters, "(&s&s&s)", &name, nullptr, &newOwner);
  if (name && std::strcmp(name, kPortalName) == 0 && newOwner && !*newOwner)
    static_cast<Wait*>(data)->portalGone = true;
}

void onClosed(GDBusConnection*, gboolean, GError*, gpointer data) {
  static_cast<Wait*>(data)->portalGone = true;
}

gboolean onWaitOver(gpointer data) {
  static_cast<Wait*>(data)->timedOut = true;
  return G_SOURCE_REMOVE;
}

int responseWaitMs() {
  const char* text = std::getenv(kResponseWaitEnv);
  if (!text || !*text) return kResponseWaitMs;
  long value = std::strtol(text, nullptr, 10);
  return value > 0 && value < kResponseWaitMs ? static_cast<int>(value) : kResponseWaitMs;
}

// Everything that talks to the bus, with the private context already the
// thread's default.
PortalOutcome compose(const Composition& message, const std::string& address, GMainContext* context) {
  // The files first: one that cannot be opened stops the send, whatever way
  // it would take. Non-blocking, so a file swapped for a FIFO cannot hang us.
  std::vector<platform::UniqueFd> files;
  for (const std::string& path : message.attachments) {
    platform::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st {};
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      std::fprintf(stderr, "mapi32: cannot open the attachment \"%s\"\n", path.c_str());
      return PortalOutcome::AttachFailed;
    }
    files.push_back(std::move(fd));
  }
  GError* rawError = nullptr;
  GObjectPtr<GDBusConnection> connection(g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &rawError));
  std::unique_ptr<GError, GErrorFree> error(rawError);
  if (!connection) {
    std::fprintf(stderr, "mapi32: no session bus for the mail portal: %s\n", error->message);
    return PortalOutcome::NotTaken;
  }
  g_dbus_connection_set_exit_on_close(connection.get(), FALSE);

  GObjectPtr<GUnixFDList> fdList(g_unix_fd_list_new());
  GVariantBuilder handles;
  g_variant_builder_init(&handles, G_VARIANT_TYPE("ah"));
  for (const platform::UniqueFd& fd : files) {
    // The list keeps a duplicate; ours is closed when `files` goes.
    gint index = g_unix_fd_list_append(fdList.get(), fd.get(), nullptr);
    if (index < 0) {
      g_variant_builder_clear(&handles);
      return PortalOutcome::AttachFailed;
    }
    g_variant_builder_add(&handles, "h", index);
  }

  Wait wait;
  std::string token = newHandleToken();
  wait.requestPath = std::string(kPortalPath) + "/request/" +
                     senderToken(g_dbus_connection_get_unique_name(connection.get())) + "/" + token;
  guint responseSubscription = g_dbus_connection_signal_subscribe(
      connection.get(), kPortalName, kRequestInterface, "Response", nullptr, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, onResponse, &wait, nullptr);
  guint ownerSubscription = g_dbus_connection_signal_subscribe(
      connection.get(), "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
      "/org/freedesktop/DBus", kPortalName, G_DBUS_SIGNAL_FLAGS_NONE, onNameOwnerChanged, &wait, nullptr);
  gulong closedHandler = g_signal_connect(connection.get(), "closed", G_CALLBACK(onClosed), &wait);

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  if (!message.to.empty()) g_variant_builder_add(&options, "{sv}", "addresses", addressList(message.to));
  if (!message.cc.empty()) g_variant_builder_add(&options, "{sv}", "cc", addressList(message.cc));
  if (!message.bcc.empty()) g_variant_builder_add(&options, "{sv}", "bcc", addressList(message.bcc));
  if (!message.subject.empty())
    g_variant_builder_add(&options, "{sv}", "subject",
                          g_variant_new_string(portalSubject(message.subject).c_str()));
  if (!message.body.empty())
    g_variant_builder_add(&options, "{sv}", "body", g_variant_new_string(validUtf8(message.body).c_str()));
  g_variant_builder_add(&options, "{sv}", "attachment_fds", g_variant_builder_end(&handles));

  PortalOutcome outcome = PortalOutcome::NotTaken;
  rawError = nullptr;
  std::unique_ptr<GVariant, GVariantUnref> reply(g_dbus_connection_call_with_unix_fd_list_sync(
      connection.get(), kPortalName, kPortalPath, kEmailInterface, "ComposeEmail",
      g_variant_new("(sa{sv})", "", &options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
      fdList.get(), nullptr, nullptr, &rawError));
  error.reset(rawError);
  files.clear();
  if (!reply) {
    gchar* remote = g_dbus_error_get_remote_error(error.get());
    std::fprintf(stderr, "mapi32: the mail portal did not take the message (%s): %s\n",
                 remote ? remote : "no D-Bus error", error->message);
    g_free(remote);
  } else {
    const gchar* handle = nullptr;
    g_variant_get(reply.get(), "(&o)", &handle);
    if (handle && wait.requestPath != handle) wait.requestPath = handle;

    GSource* timer = g_timeout_source_new(static_cast<guint>(responseWaitMs()));
    g_source_set_callback(timer, onWaitOver, &wait, nullptr);
    g_source_attach(timer, context);
    guint32 response = 2;
    while (!wait.answered(&response) && !wait.portalGone && !wait.timedOut)
      g_main_context_iteration(context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);

    if (wait.answered(&response)) {
      outcome = response == 0   ? PortalOutcome::Opened
                : response == 1 ? PortalOutcome::Cancelled
                                : PortalOutcome::NotTaken;
      if (outcome == PortalOutcome::NotTaken)
        std::fprintf(stderr, "mapi32: the mail portal could not open a compose window (response %u)\n",
                     static_cast<unsigned>(response));
    } else {
      outcome = PortalOutcome::Lost;
      std::fprintf(stderr, "mapi32: the mail portal %s without answering the request\n",
                   wait.timedOut ? "kept the request too long" : "left the bus");
      if (!g_dbus_connection_is_closed(connection.get())) {
        // Best effort, without waiting for a reply.
        g_dbus_connection_call(connection.get(), kPortalName, wait.requestPath.c_str(), kRequestInterface,
                               "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
                               nullptr, nullptr);
        g_dbus_connection_flush_sync(connection.get(), nullptr, nullptr);
      }
    }
  }

  g_signal_handler_disconnect(connection.get(), closedHandler);
  g_dbus_connection_signal_unsubscribe(connection.get(), responseSubscription);
  g_dbus_connection_signal_unsubscribe(connection.get(), ownerSubscription);
  g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
  connection.reset();
  // Whatever the connection left queued on our context runs now, while
  // `wait` still lives; unsubscribed handlers are not called any more.
  while (g_main_context_iteration(context, FALSE)) {
  }
  return outcome;
}

}  // namespace

PortalOutcome composeThroughPortal(const Composition& message) {
  std::string address = sessionBusAddress();
  if (address.empty()) {
    std::fprintf(stderr, "mapi32: no session bus, so no mail portal\n");
    return PortalOutcome::NotTaken;
  }
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  PortalOutcome outcome = compose(message, address, context);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return outcome;
}

}  // namespace vellora::mapi::provider
