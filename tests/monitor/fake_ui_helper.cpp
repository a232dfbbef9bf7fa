// A stand-in for vellmonui that speaks its protocol without any toolkit, so
// the monitor's side of the pipe can be tested. FAKE_UI_LOG names a file that
// receives every line the monitor sent, as sent; FAKE_UI_PLAN chooses the
// answers, ';'-separated:
//   start=die                      exit before saying ready
//   progress=shown|cancel|cancel-first|failed|die
//   saveas=<path>|cancel|die
//   whatnext=<reply>|die
//   message=ok|die
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

int main() {
  std::map<std::string, std::string> plan = {
      {"start", "ok"}, {"progress", "shown"}, {"saveas", "cancel"}, {"whatnext", "1005"}, {"message", "ok"}};
  const char* text = std::getenv("FAKE_UI_PLAN");
  std::string all = text ? text : "";
  for (size_t at = 0; at < all.size();) {
    size_t end = all.find(';', at);
    if (end == std::string::npos) end = all.size();
    std::string item = all.substr(at, end - at);
    size_t eq = item.find('=');
    if (eq != std::string::npos) plan[item.substr(0, eq)] = item.substr(eq + 1);
    at = end + 1;
  }
  const char* logPath = std::getenv("FAKE_UI_LOG");
  std::ofstream log(logPath ? logPath : "/dev/null", std::ios::app);
  if (plan["start"] == "die") return 0;
  std::cout << "ready\n" << std::flush;
  std::string line;
  while (std::getline(std::cin, line)) {
    log << line << "\n" << std::flush;
    std::string verb = line.substr(0, line.find('\t'));
    std::string answer = plan.count(verb) ? plan[verb] : "";
    if (answer == "die") return 1;
    if (verb == "progress") {
      if (answer == "failed") {
        std::cout << "progress-failed\n";
      } else if (answer == "cancel-first") {
        std::cout << "progress-cancelled\nprogress-shown\n";
      } else {
        std::cout << "progress-shown\n";
        if (answer == "cancel") std::cout << "progress-cancelled\n";
      }
    } else if (verb == "close-progress") {
      std::cout << "progress-closed\n";
    } else if (verb == "saveas") {
      std::cout << (answer == "cancel" ? std::string("saveas-cancelled") : "saveas-chosen\t" + answer)
                << "\n";
    } else if (verb == "whatnext") {
      std::cout << "whatnext\t" << answer << "\n";
    } else if (verb == "message") {
      std::cout << "message-closed\n";
    } else if (verb == "quit") {
      return 0;
    }
    std::cout << std::flush;
  }
  return 0;
}
