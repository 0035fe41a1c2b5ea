// Acting as another user from a test that runs as root: a child process takes that user's
// ids and does one thing.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace qv::testkit {

// A user other than the one the tests run as.
struct OtherUser {
  uid_t uid;
  gid_t gid;
};

// Returns the user "nobody" when the tests run as root (only root can act as another
// user); otherwise nothing, and the test skips.
std::optional<OtherUser> Nobody();

// Runs `body` in a child process as `user`, with `groups` as its supplementary groups;
// returns what `body` returned, or -1 when the child could not become the user or ended
// otherwise.
int RunAs(const OtherUser& user, const std::vector<gid_t>& groups,
          const std::function<int()>& body);

// Returns whether `user` can open `name` for reading.
bool CanRead(const OtherUser& user, const std::filesystem::path& name);

}  // namespace qv::testkit
