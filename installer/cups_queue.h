// The printer as a CUPS queue, where a CUPS scheduler runs: made with
// lpadmin from the driver's PPD and the backend's URI for the port
// ("vellora:/PDFPORT1:"), enabled and accepting; removed on uninstall.
// The CUPS tools are found on $PATH and run without a shell.
#pragma once

#include <string>

#include "installer/reporter.h"

namespace vellora::installer {

// True when `lpstat -r` says the scheduler is running.
bool cupsSchedulerRunning();
// The queue's name: the printer name with characters CUPS does not take in
// a name (blanks, '/', '\\', '#', quotes, controls) as '_'.
std::string cupsQueueName(const std::string& printer);
std::string cupsDeviceUri(const std::string& port);

// False when lpadmin fails (reported through the reporter).
bool createCupsQueue(const std::string& printer, const std::string& port, const std::string& ppdPath,
                     Reporter& reporter);
bool removeCupsQueue(const std::string& printer, Reporter& reporter);

}  // namespace vellora::installer
