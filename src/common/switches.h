// The switches of one run.
#ifndef KIVRA_COMMON_SWITCHES_H_
#define KIVRA_COMMON_SWITCHES_H_

namespace kivra::common {

struct Switches {
  bool ERASEIT = false;  // /K: delete each message whose file was rebuilt
  bool ADDCRS = false;   // /C: rebuild line ends while cutting part files
  bool FORCEIT = false;  // /F: also take transfer messages this system sent
  bool verbose = false;  // --verbose: say why messages are passed over or kept
  bool dry_run = false;  // --dry-run: nothing is created, written or deleted
  /// --pending: sets are judged as /K judges them, and what /K would keep
  /// is told in the list of what is waiting, not on standard error.
  bool pending = false;
};

}  // namespace kivra::common

#endif  // KIVRA_COMMON_SWITCHES_H_
