// Reads the mailer's setup file.
#ifndef KIVRA_RUN_SETUP_READER_H_
#define KIVRA_RUN_SETUP_READER_H_

#include <string>

#include "platform/host.h"
#include "run/setup.h"

namespace kivra::run {

/// The setup file's DOS path: the trimmed value of FD with a backslash, then
/// "SETUP.FD"; "SETUP.FD" alone when FD is unset or blank.
std::string SetupFileName(platform::Host& host);

/// Fills `setup` from the first record of the setup file. When the file
/// can't be opened, `setup` is left as it is and one line goes to standard
/// error; the run goes on. Bytes the file lacks read as zero. Also hands FD
/// and SYSTEMPATH to the host's drive inference.
void READ_SETUP(platform::Host& host, Setup* setup);

}  // namespace kivra::run

#endif  // KIVRA_RUN_SETUP_READER_H_
