// vellspool: the built-in spooler, run in the user's session. Submits a file
// as a print job through the port monitor of the printer's port, lists and
// cancels jobs, and registers monitor, port and printer with the
// installer's defaults.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/spooler.h"
#include "settings/registry_layout.h"
#include "spooler/spool_host.h"
#include "spooler/spool_setup.h"

using namespace vellora;

namespace {

// Exit code 2 marks a wrong command line; the commands use 1 for failures.
int usage() {
  std::fprintf(stderr,
               "usage: vellspool print FILE [--printer NAME] [--title TEXT]\n"
               "       vellspool jobs [--printer NAME]\n"
               "       vellspool cancel ID [--printer NAME]\n"
               "       vellspool setup [--printer NAME] [--port NAME] [--monitor spoolqnt|spoolq95]\n"
               "                       [--install-dir DIR] [NAME=VALUE]...\n"
               "       vellspool ports | printers\n");
  return 2;
}

// Takes "--name VALUE" out of args; true when present.
bool takeOption(std::vector<std::string>& args, const char* name, std::string& value) {
  // A trailing option with no value is not taken and stays in args, so the caller's argument count
  // then rejects it.
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == name) {
      value = args[i + 1];
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
      return true;
    }
  }
  return false;
}

// Names each set bit in table order, joined by commas: paused plus error gives "paused,error".
// Bits not in the table are ignored, and no listed bit gives "queued".
std::string statusText(platform::DWORD status) {
  static const std::pair<platform::DWORD, const char*> names[] = {
      {platform::kJobStatusPaused, "paused"},      {platform::kJobStatusError, "error"},
      {platform::kJobStatusDeleting, "deleting"},  {platform::kJobStatusSpooling, "spooling"},
      {platform::kJobStatusPrinting, "printing"},  {platform::kJobStatusOffline, "offline"},
      {platform::kJobStatusPaperOut, "paper out"}, {platform::kJobStatusPrinted, "printed"},
      {platform::kJobStatusBlockedDevq, "blocked"}};
  std::string text;
  for (const auto& [bit, name] : names)
    if (status & bit) text += (text.empty() ? "" : ",") + std::string(name);
  return text.empty() ? "queued" : text;
}

int print(std::vector<std::string> args) {
  spooler::PrintRequest request;
  std::string title;
  takeOption(args, "--printer", request.printerName);
  bool hasTitle = takeOption(args, "--title", title);
  if (args.size() != 1) return usage();
  request.file = args[0];
  // Without --title, the file name without its folder becomes the document title.
  request.title = hasTitle ? title : std::filesystem::path(args[0]).filename().string();
  spooler::PrintResult result;
  if (!spooler::printFile(request, result)) {
    std::fprintf(stderr, "vellspool: %s\n", result.error.c_str());
    return 1;
  }
  if (result.printed) {
    if (!result.outputPath.empty())
      std::printf("job %u printed: %s\n", result.jobId, result.outputPath.c_str());
    else
      std::printf("job %u printed\n", result.jobId);
    return 0;
  }
  // The reason, when present, is appended after a colon to whichever message below is printed.
  std::string why = result.reason.empty() ? "" : ": " + result.reason;
  // A write failure is reported first. A cancelled job counts as cancelled only when the monitor
  // gave no reason; otherwise its reason is shown as "not printed".
  if (result.writeFailed)
    std::printf("job %u not printed: the port could not take all data%s\n", result.jobId, why.c_str());
  else if (result.cancelled && result.reason.empty())
    std::printf("job %u cancelled\n", result.jobId);
  else
    std::printf("job %u not printed%s\n", result.jobId, why.c_str());
  return 1;
}

int jobs(std::vector<std::string> args) {
  std::string printerName;
  bool onePrinter = takeOption(args, "--printer", printerName);
  if (!args.empty()) return usage();
  std::vector<platform::JobInfo> all;
  // Jobs of all printers are listed, then filtered by a case-insensitive name match.
  platform::enumAllJobs(all);
  std::printf("%-6s %-20s %-12s %-18s %s\n", "ID", "PRINTER", "OWNER", "STATUS", "DOCUMENT");
  for (const platform::JobInfo& job : all) {
    if (onePrinter && strcasecmp(job.printerName.c_str(), printerName.c_str()) != 0) continue;
    std::printf("%-6u %-20s %-12s %-18s %s\n", job.jobId, job.printerName.c_str(), job.userName.c_str(),
                statusText(job.status).c_str(), job.document.c_str());
  }
  return 0;
}

int cancel(std::vector<std::string> args) {
  std::string printerName;
  bool named = takeOption(args, "--printer", printerName);
  if (args.size() != 1) return usage();
  char* end = nullptr;
  unsigned long id = std::strtoul(args[0].c_str(), &end, 10);
  // end must reach the string's end, so "12x" is rejected. An empty argument gives 0 and is
  // rejected by id == 0.
  if (!end || *end || id == 0) return usage();
  // Without --printer, the job's printer is found among all jobs; the last match wins. No match
  // leaves the name empty, which fails below.
  if (!named) {
    std::vector<platform::JobInfo> all;
    platform::enumAllJobs(all);
    for (const platform::JobInfo& job : all)
      if (job.jobId == id) printerName = job.printerName;
  }
  platform::PrinterHandle printer;
  if (printerName.empty() || !platform::openPrinter(printerName, printer) ||
      !platform::setJob(printer, static_cast<platform::DWORD>(id), platform::kJobControlCancel)) {
    std::fprintf(stderr, "vellspool: cannot cancel job %lu (error %u)\n", id, platform::lastError());
    return 1;
  }
  std::printf("job %lu cancelled\n", id);
  return 0;
}

int setup(std::vector<std::string> args) {
  spooler::SpoolSetup setup;
  // Both folders default to the program's own folder; --install-dir can replace the install folder
  // only.
  setup.libraryDir = platform::programDirectory();
  setup.installDir = platform::programDirectory();
  takeOption(args, "--printer", setup.printerName);
  takeOption(args, "--port", setup.portName);
  takeOption(args, "--monitor", setup.monitorBuild);
  takeOption(args, "--install-dir", setup.installDir);
  // Every argument left after the options must be NAME=VALUE with a nonempty name; a repeated name
  // keeps its last value.
  for (const std::string& a : args) {
    size_t eq = a.find('=');
    if (eq == std::string::npos || eq == 0) return usage();
    setup.config[a.substr(0, eq)] = a.substr(eq + 1);
  }
  std::string error, notes;
  bool ok = spooler::runSpoolSetup(setup, &error, &notes);
  // Notes are printed even when setup fails, showing the steps that found their objects already
  // present.
  if (!notes.empty()) std::fputs(notes.c_str(), stdout);
  if (!ok) {
    std::fprintf(stderr, "vellspool: %s\n", error.c_str());
    return 1;
  }
  std::printf("printer \"%s\" on port %s (monitor %s) is ready\n", setup.printerName.c_str(),
              setup.portName.c_str(), setup.monitorBuild.c_str());
  return 0;
}

int ports() {
  std::vector<platform::PortInfo> all;
  platform::enumPorts(2, all);
  for (const platform::PortInfo& p : all)
    std::printf("%s\t%s\t%s\n", p.portName.c_str(), p.monitorName.c_str(), p.description.c_str());
  return 0;
}

int printers() {
  std::vector<platform::PrinterInfo> all;
  platform::enumPrinters(2, all);
  for (const platform::PrinterInfo& p : all)
    std::printf("%s\t%s\t%u jobs\n", p.printerName.c_str(), p.portName.c_str(), p.jobs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "print") return print(args);
  if (command == "jobs") return jobs(args);
  if (command == "cancel") return cancel(args);
  if (command == "setup") return setup(args);
  // ports and printers take no arguments; any extra arguments fall through to usage.
  if (command == "ports" && args.empty()) return ports();
  if (command == "printers" && args.empty()) return printers();
  return usage();
}
