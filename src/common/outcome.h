// What a run has met that its exit status must tell.
#ifndef KIVRA_COMMON_OUTCOME_H_
#define KIVRA_COMMON_OUTCOME_H_

namespace kivra::run {

/// Set by whoever reports, on standard error, that the host refused
/// something the run needed; the run then ends with exit status 1. Faulty
/// mail does not set it.
struct Outcome {
  bool host_failed = false;
};

}  // namespace kivra::run

#endif  // KIVRA_COMMON_OUTCOME_H_
