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
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

std::expected<void, Failure> make_folders(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(failed("mkdir " + part, errno));
    if (slash == std::string::npos) break;
  }
  struct statvfs fs;
  if (::statvfs(path.c_str(), &fs) != 0) return std::unexpected(failed("statvfs " + path, errno));
  if (fs.f_flag & ST_NOEXEC) return std::unexpected(path + " is on a file system mounted noexec");
  return {};
}

// A file left by an earlier start is used only when it is ours, 0700 and the image byte for byte.
bool holds_image(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0) return false;
  std::string_view want = image();
  if (!S_ISREG(st.st_mode) || (st.st_mode & 07777) != 0700 || st.st_uid != ::geteuid() ||
      static_cast<size_t>(st.st_size) != want.size())
    return false;
  void* map = ::mmap(nullptr, want.size(), PROT_READ, MAP_PRIVATE, fd.get(), 0);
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

// Temporary file, then rename: a start that breaks off leaves no half module under the name.
// No fsync: a file that a crash left short fails the content check and is written again.
std::expected<void, Failure> write_image(const std::string& folder, const std::string& name) {
  std::string temp = folder + "/." + name + ".XXXXXX";
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd) return std::unexpected(failed("create " + temp, errno));
  auto written = write_all(fd.get(), image(), temp);
  if (written && ::fchmod(fd.get(), 0700) != 0) written = std::unexpected(failed("chmod " + temp, errno));
  if (int err = fd.close(); written && err) written = std::unexpected(failed("close " + temp, err));
  std::string final_path = folder + "/" + name;
  if (written && ::rename(temp.c_str(), final_path.c_str()) != 0)
    written = std::unexpected(failed("rename " + temp + " to " + final_path, errno));
  if (!written) ::unlink(temp.c_str());
  return written;
}

// Other builds' modules, and what their starts left half written.
void remove_other_builds(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::string own_temp = "." + name + ".";
  while (const dirent* e = ::readdir(dir)) {
    std::string_view entry = e->d_name;
    bool module = entry.starts_with("program-") || entry.starts_with(".program-");
    if (module && entry != name && !entry.starts_with(own_temp)) ::unlinkat(::dirfd(dir), e->d_name, 0);
  }
  ::closedir(dir);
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
  if (auto made = make_folders(*folder); !made) return std::unexpected(made.error());
  std::string name = "program-" + *id + ".so";
  std::string path = *folder + "/" + name;
  if (!holds_image(path))
    if (auto written = write_image(*folder, name); !written) return std::unexpected(written.error());
  remove_other_builds(*folder, name);
  return open_module(path);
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
  if (shell::claim_single_instance(core::build::k_identifier, args) == shell::InstanceRole::handed_over) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  void* program = load_program();
  auto run = reinterpret_cast<void (*)(int, char**)>(::dlsym(program, "parlune_program_run"));
  if (!run) fatal("error while running Parlune: the program has no entry");
  run(argc, argv);
}
