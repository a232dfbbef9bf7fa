// The monitor's shared routines (one source, two builds; see text.h).
#pragma once

#include <string>

#include "monitor/port_record.h"
#include "monitor/text.h"
#include "platform/registry.h"

namespace vellora::monitor {

// The registry root the spooler handed over at initialisation (under
// HKEY_LOCAL_MACHINE); read-only afterwards.
const TString& registryRoot();
void setRegistryRoot(const TString& root);

// Opens <root>\Ports\<port name> with the given access.
bool openPortKey(const TString& portName, uint32_t access, platform::RegKey& key);
// The port key as the job's owner sees it: every read (and the LastDir
// write) of the port's settings for a job goes through here. Per-user
// settings plug in at this one place: the owner's values over the
// machine's, and for a job owned by root (record.ownerIsRoot) the machine's
// values only. Until then every user reads the one set of values.
bool openJobPortKey(const PortRecord& record, uint32_t access, platform::RegKey& key);
std::string portKeyPathOf(const TString& portName);

// Message boxes of the monitor. `windows` may be null (no job): a headless
// face is used then.
void resourceMessageBox(JobWindows* windows, int textId, int captionId, unsigned style);
void messageBox(JobWindows* windows, const std::string& text, const std::string& caption,
                unsigned style = kMbOk);
// The system's text for `errorCode` (an errno value) with the caption.
void systemErrorBox(JobWindows* windows, int errorCode, const std::string& caption);

// Make file name: the file name made from a document title (null: nothing).
void makeFileName(const tchar* title, TString& destination, const TString& extension, tchar trimChar);

// The job functions (job_pipeline.cpp) and finish job (finish_job.cpp).
platform::BOOL startDocPort(PortRecord* record, const tchar* printerName, uint32_t jobId, uint32_t level,
                            const tchar* title, bool hasDocInfo);
platform::BOOL writePort(PortRecord* record, const uint8_t* buffer, uint32_t size, uint32_t* written);
// WritePort for data in a file (platform::WritePortFromFileFn): TRUE, FALSE
// or platform::kWritePortFromFileUnsupported.
int writePortFromFile(PortRecord* record, int fd, uint64_t offset, uint64_t count, uint64_t* written);
platform::BOOL endDocPort(PortRecord* record);
void finishJob(PortRecord& record, bool printed);
// Gives the written file its final name (another number when a random name
// was taken meanwhile); false, with the reason recorded, when it cannot.
bool placeOutput(PortRecord& record);

// Protects the written file when the port asks for it (before it takes its
// final name).
enum class Protection { NotAsked, Protected, Failed };
Protection protectOutput(PortRecord& record);

// The job will not print: records why (the first reason counts), and shows
// it to the user unless `show` is false (a Cancel the user pressed, a
// message already shown).
void jobFailed(PortRecord& record, const std::string& reason, bool show = true);

// What differs between the builds (variant_nt.cpp, variant_95.cpp).
// Runs the command built from ExecCmdLine (the caller has protected the file
// when the command does not name the viewer).
void runCommandVariant(PortRecord& record);
// Sends the output by e-mail; false when it failed (the what-next dialog
// comes back).
bool sendMailVariant(PortRecord& record);

}  // namespace vellora::monitor
