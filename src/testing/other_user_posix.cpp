#include "testing/other_user_posix.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace qv::testkit {

std::optional<OtherUser> Nobody() {
  if (::geteuid() != 0) return std::nullopt;
  const struct passwd* entry = ::getpwnam("nobody");
  if (!entry || entry->pw_uid == 0) return std::nullopt;
  return OtherUser{entry->pw_uid, entry->pw_gid};
}

int RunAs(const OtherUser& user, const std::vector<gid_t>& groups,
          const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(user.gid) != 0 ||
        ::setuid(user.uid) != 0)
      ::_exit(255);
    ::_exit(body());
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

bool CanRead(const OtherUser& user, const std::filesystem::path& name) {
  return RunAs(user, {}, [&] {
           const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW);
           return fd >= 0 ? 0 : 1;
         }) == 0;
}

}  // namespace qv::testkit
