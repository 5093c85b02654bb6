// Preloaded beside PAM's test wrapper (libpam-wrapper) into the programs a
// journey starts with a private password table.
//
// The wrapper keeps each program's PAM configuration in a folder of its own,
// "/tmp/pam.X" with X a letter or digit: it looks for a name that is not
// there (lstat) and then makes it (mkdir). Two programs starting at the same
// moment, anywhere on the machine, can both find the same name free; the
// second one's mkdir fails, it logs that, and goes on in the first one's
// folder, writing its own services over the first one's and removing the
// folder when it ends. On a busy machine running journeys in parallel that
// happens often, and a password check then fails ("error reading PAM
// configuration file", or another program's password table answers).
//
// Here the look is the claim: a name the wrapper asks about is made at once
// (mkdir either makes it or finds it there, atomically), so a free name is
// only ever answered free to the one program that made it. The wrapper's own
// mkdir of the folder it then picked succeeds.

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char prefix[] = "/tmp/pam.";
constexpr std::size_t prefixLength = sizeof prefix - 1;

char claimed[prefixLength + 2];  // the folder made for the wrapper, empty until then

bool isWrapperFolder(const char* path) {
  return path && std::strncmp(path, prefix, prefixLength) == 0 &&
         std::isalnum(static_cast<unsigned char>(path[prefixLength])) && path[prefixLength + 1] == '\0';
}

bool wrapping() {
  const char* on = std::getenv("PAM_WRAPPER");
  return on && std::strcmp(on, "1") == 0;
}

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int lstat(const char* path, struct stat* buf) {
  static const auto real = next<int (*)(const char*, struct stat*)>("lstat");
  static const auto realMkdir = next<int (*)(const char*, mode_t)>("mkdir");
  if (!claimed[0] && wrapping() && isWrapperFolder(path)) {
    if (realMkdir(path, 0755) == 0) {
      std::memcpy(claimed, path, sizeof claimed);
      errno = ENOENT;
      return -1;  // free, and now this program's
    }
  }
  return real(path, buf);
}

int mkdir(const char* path, mode_t mode) {
  static const auto real = next<int (*)(const char*, mode_t)>("mkdir");
  if (claimed[0] && std::strcmp(path, claimed) == 0) return 0;  // made at the claim
  return real(path, mode);
}

}  // extern "C"
