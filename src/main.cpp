// The process entry. A second start must cost little more than its call on the session bus,
// so this file links GIO and nothing else: the program proper (GTK, the web engine, the store)
// is a module carried inside this file and loaded only once the process knows it is the one
// to run. One file still, so an update that replaces the program replaces all of it.
//
// The module is loaded from a real file, so that debuggers, profilers, sanitizers and core
// dumps can open it by the name the loader records: the first start of a build writes it once
// into the user's cache folder, named by its build id. Only where that folder cannot hold an
// executable file does the module run from memory.
#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/build_config.h"
#include "core/os_error.h"
#include "core/unique_fd.h"
#include "shell/painting.h"
#include "shell/single_instance.h"

asm(".section .rodata\n"
    ".balign 4096\n"
    ".global parlune_program_image\n"
    "parlune_program_image:\n"
    ".incbin \"" PARLUNE_PROGRAM_IMAGE
    "\"\n"
    ".global parlune_program_image_end\n"
    "parlune_program_image_end:\n"
    ".previous\n");
extern "C" const unsigned char parlune_program_image[];
extern "C" const unsigned char parlune_program_image_end[];

namespace {

using core::UniqueFd;
using Failure = std::string;  // what was tried, and the errno's text

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(nullptr);
  std::_Exit(1);
}

std::string_view image() {
  return {reinterpret_cast<const char*>(parlune_program_image),
          static_cast<size_t>(parlune_program_image_end - parlune_program_image)};
}

Failure failed(const std::string& what, int errnum) { return what + ": " + core::os_error_text(errnum); }

// The GNU build id of the carried module, in hex: it names the module's file in the cache.
std::optional<std::string> build_id(std::string_view elf) {
  Elf64_Ehdr eh;
  if (elf.size() < sizeof eh) return std::nullopt;
  std::memcpy(&eh, elf.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return std::nullopt;
  for (size_t i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph;
    size_t at = eh.e_phoff + i * sizeof ph;
    if (at + sizeof ph > elf.size()) return std::nullopt;
    std::memcpy(&ph, elf.data() + at, sizeof ph);
    if (ph.p_type != PT_NOTE || ph.p_offset > elf.size() || ph.p_filesz > elf.size() - ph.p_offset) continue;
    std::string_view notes = elf.substr(ph.p_offset, ph.p_filesz);
    auto align4 = [](size_t n) { return (n + 3) & ~size_t{3}; };
    while (notes.size() >= sizeof(Elf64_Nhdr)) {
      Elf64_Nhdr nh;
      std::memcpy(&nh, notes.data(), sizeof nh);
      size_t desc_at = sizeof nh + align4(nh.n_namesz);
      size_t next = desc_at + align4(nh.n_descsz);
      if (next > notes.size()) break;
      if (nh.n_type == NT_GNU_BUILD_ID && notes.substr(sizeof nh, nh.n_namesz) == std::string_view("GNU", 4)) {
        static constexpr char k_hex[] = "0123456789abcdef";
        std::string id;
        for (unsigned char c : notes.substr(desc_at, nh.n_descsz)) {
          id += k_hex[c >> 4];
          id += k_hex[c & 15];
        }
        return id.empty() ? std::nullopt : std::optional(id);
      }
      notes.remove_prefix(next);
    }
  }
  return std::nullopt;
}

// $XDG_CACHE_HOME/parlune, or ~/.cache/parlune.
std::expected<std::string, Failure> cache_folder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/parlune";
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') {
    const passwd* pw = ::getpwuid(::geteuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || home[0] != '/') return std::unexpected("no cache folder: neither XDG_CACHE_HOME nor a home folder");
  return std::string(home) + "/.cache/parlune";
}

// The folder, as a descriptor that every later step goes through, when it may hold the
// module: a real folder of ours that nobody else can write to. Whoever could write in it
// could put their own code in our place. One we make here is made ours alone whatever the
// umask; one we find is taken as it is or not at all.
std::expected<UniqueFd, Failure> open_cache_folder(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(failed("mkdir " + part, errno));
  }
  bool made = ::mkdir(path.c_str(), 0700) == 0;
  if (!made && errno != EEXIST) return std::unexpected(failed("mkdir " + path, errno));
  UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) {
    int err = errno;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return std::unexpected(path + " is a symbolic link");
    return std::unexpected(failed("open " + path, err));
  }
  struct stat st;
  if (::fstat(dir.get(), &st) != 0) return std::unexpected(failed("stat " + path, errno));
  if (st.st_uid != ::geteuid()) return std::unexpected(path + " belongs to another user");
  if (made && ::fchmod(dir.get(), 0700) != 0) return std::unexpected(failed("chmod " + path, errno));
  if (!made && (st.st_mode & (S_IWGRP | S_IWOTH)))
    return std::unexpected(path + " is writable by others than its owner");
  struct statvfs fs;
  if (::fstatvfs(dir.get(), &fs) != 0) return std::unexpected(failed("statvfs " + path, errno));
  if (fs.f_flag & ST_NOEXEC) return std::unexpected(path + " is on a file system mounted noexec");
  return dir;
}

// A file left by an earlier start is used only when it is ours, 0700 and the image byte for byte.
bool holds_image(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  std::string_view want = image();
  if (!S_ISREG(st.st_mode) || (st.st_mode & 07777) != 0700 || st.st_uid != ::geteuid() ||
      static_cast<size_t>(st.st_size) != want.size())
    return false;
  void* map = ::mmap(nullptr, want.size(), PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) return false;
  bool same = std::memcmp(map, want.data(), want.size()) == 0;
  ::munmap(map, want.size());
  return same;
}

std::expected<void, Failure> write_all(int fd, std::string_view data, const std::string& what) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(failed("write " + what, errno));
    if (n == 0) return std::unexpected(failed("write " + what, EIO));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Temporary file, then rename: a start that breaks off leaves no half module under the name.
// No fsync: a file that a crash left short fails the content check and is written again.
// Answers the written file, still open.
std::expected<UniqueFd, Failure> write_image(int dir, const std::string& folder, const std::string& name) {
  // Made through the folder's descriptor, so in the folder that was checked.
  std::string temp = fd_path(dir) + "/." + name + ".XXXXXX";
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  std::string temp_name = temp.substr(temp.rfind('/') + 1);
  if (!fd) return std::unexpected(failed("create " + folder + "/" + temp_name, errno));
  auto written = write_all(fd.get(), image(), temp_name);
  if (written && ::fchmod(fd.get(), 0700) != 0) written = std::unexpected(failed("chmod " + temp_name, errno));
  if (written && ::renameat(dir, temp_name.c_str(), dir, name.c_str()) != 0)
    written = std::unexpected(failed("rename " + folder + "/" + temp_name + " to " + name, errno));
  if (!written) {
    ::unlinkat(dir, temp_name.c_str(), 0);
    return std::unexpected(written.error());
  }
  return fd;
}

// The module of this build in the folder, as an open file whose bytes have been checked.
std::expected<UniqueFd, Failure> module_file(int dir, const std::string& folder, const std::string& name) {
  UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd || !holds_image(fd.get())) return write_image(dir, folder, name);
  // Its time is when a start of its build last used it, which keeps it from other builds.
  ::futimens(fd.get(), nullptr);
  return fd;
}

// Two builds may start side by side, or be used in turn: another build's module, or what
// any start left half written, goes only once nothing has used it for a day.
constexpr time_t k_unused_for = 24 * 60 * 60;

void remove_unused_builds(int dir, const std::string& name) {
  int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  DIR* entries = copy >= 0 ? ::fdopendir(copy) : nullptr;
  if (!entries) {
    if (copy >= 0) ::close(copy);
    return;
  }
  const time_t now = ::time(nullptr);
  while (const dirent* e = ::readdir(entries)) {
    std::string_view entry = e->d_name;
    bool module = entry.starts_with("program-") || entry.starts_with(".program-");
    struct stat st;
    if (!module || entry == name || ::fstatat(::dirfd(entries), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (now - st.st_mtime >= k_unused_for) ::unlinkat(::dirfd(entries), e->d_name, 0);
  }
  ::closedir(entries);
}

std::expected<void*, Failure> open_module(const std::string& path) {
  ::dlerror();
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return std::unexpected("dlopen " + path + ": " + (why ? why : "failed"));
  }
  return handle;
}

std::expected<void*, Failure> load_from_cache() {
  auto id = build_id(image());
  if (!id) return std::unexpected("the carried program has no build id");
  auto folder = cache_folder();
  if (!folder) return std::unexpected(folder.error());
  auto dir = open_cache_folder(*folder);
  if (!dir) return std::unexpected(dir.error());
  std::string name = "program-" + *id + ".so";
  auto file = module_file(dir->get(), *folder, name);
  if (!file) return std::unexpected(file.error());
  remove_unused_builds(dir->get(), name);
  // Loaded through the descriptor whose bytes were checked: the name could meanwhile lead
  // elsewhere. The loader then records the file's own name, which debuggers, profilers,
  // sanitizers and core dumps use to read its symbols.
  auto handle = open_module(fd_path(file->get()));
  if (!handle) return handle;
  link_map* map = nullptr;
  if (::dlinfo(*handle, RTLD_DI_LINKMAP, &map) == 0 && map) map->l_name = ::strdup((*folder + "/" + name).c_str());
  return handle;
}

constexpr unsigned k_memfd_exec = 0x10;  // MFD_EXEC: kernels that default to no-exec memfds

std::expected<void*, Failure> load_from_memory() {
  UniqueFd fd(::memfd_create("parlune-program", MFD_CLOEXEC | k_memfd_exec));
  Failure tried;
  // EINVAL: a kernel without MFD_EXEC; EACCES: one whose vm.memfd_noexec refuses it. A memfd
  // without the flag still maps executable.
  if (!fd && (errno == EINVAL || errno == EACCES)) {
    tried = failed("memfd_create with MFD_EXEC", errno) + "; ";
    fd.reset(::memfd_create("parlune-program", MFD_CLOEXEC));
  }
  if (!fd) return std::unexpected(tried + failed("memfd_create", errno));
  if (auto written = write_all(fd.get(), image(), "memfd"); !written) return std::unexpected(written.error());
  // Named by our pid rather than "self", and left open: a debugger that opens the name in its
  // own process then reaches this file instead of one of its own descriptors.
  auto handle = open_module("/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd.get()));
  if (handle) fd.release();
  return handle;
}

// The carried image has been read; its pages need not stay resident.
void drop_image_pages() {
  const long page = ::sysconf(_SC_PAGESIZE);
  auto begin = (reinterpret_cast<uintptr_t>(parlune_program_image) + page - 1) & ~uintptr_t(page - 1);
  auto end = reinterpret_cast<uintptr_t>(parlune_program_image_end) & ~uintptr_t(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

void* load_program() {
  auto cached = load_from_cache();
  if (cached) {
    drop_image_pages();
    return *cached;
  }
  auto in_memory = load_from_memory();
  drop_image_pages();
  if (!in_memory)
    fatal("error while running Parlune: cannot load the program: " + cached.error() + "; " + in_memory.error());
  std::fprintf(stderr, "parlune: running the program from memory (debuggers and profilers cannot read it): %s\n",
               cached.error().c_str());
  return *in_memory;
}

}  // namespace

int main(int argc, char** argv) {
  // Before the bus thread starts: it changes the environment the web processes inherit.
  shell::choose_painting();
  // The single-instance add-on comes first: a later start hands over and leaves here.
  std::vector<std::string> args(argv, argv + argc);
  auto role = shell::claim_single_instance(core::build::k_identifier, args);
  if (!role)
    fatal("Another Parlune is running but does not answer (" + role.error().reason + "); quit it and start again.");
  if (*role == shell::InstanceRole::handed_over) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  void* program = load_program();
  auto run = reinterpret_cast<void (*)(int, char**)>(::dlsym(program, "parlune_program_run"));
  if (!run) fatal("error while running Parlune: the program has no entry");
  run(argc, argv);
}
