#include "extract/places.h"

#include "platform/strings.h"

namespace kivra::extract {

namespace {

bool Same(const std::optional<platform::FileId>& a,
          const std::optional<platform::FileId>& b) {
  // Two directories that both lack an id are not the same.
  return a && b && a->SameFile(*b);
}

}  // namespace

Places LocatePlaces(platform::Host& host, const common::Setup& setup) {
  std::optional<platform::FileId> netmail = host.DirectoryId(setup.NET_MAIL);
  std::optional<platform::FileId> inbound = host.DirectoryId(setup.FILES_DIR);
  std::optional<platform::FileId> work = host.DirectoryId("");
  Places p;
  p.work_is_netmail = Same(work, netmail);
  p.inbound_is_netmail = Same(inbound, netmail);
  p.inbound_is_work = Same(inbound, work);
  return p;
}

}  // namespace kivra::extract
