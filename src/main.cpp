// The process entry. A second start must cost little more than its call on the session bus,
// so this file links GIO and nothing else: the program proper (GTK, the web engine, the store)
// is a module carried inside this file and loaded only once the process knows it is the one
// to run. One file still, so an update that replaces the program replaces all of it.
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/build_config.h"
#include "core/unique_fd.h"
#include "shell/painting.h"
#include "shell/single_instance.h"

asm(".section .rodata\n"
    ".balign 64\n"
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

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(nullptr);
  std::_Exit(1);
}

constexpr unsigned k_memfd_exec = 0x10;  // MFD_EXEC: kernels that default to no-exec memfds

void* load_program(std::string& error) {
  core::UniqueFd fd(::memfd_create("parlune-program", MFD_CLOEXEC | k_memfd_exec));
  if (!fd && errno == EINVAL) fd.reset(::memfd_create("parlune-program", MFD_CLOEXEC));
  if (!fd) {
    error = "cannot load the program: memfd_create failed";
    return nullptr;
  }
  const unsigned char* at = parlune_program_image;
  while (at < parlune_program_image_end) {
    ssize_t n = ::write(fd.get(), at, static_cast<size_t>(parlune_program_image_end - at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = "cannot load the program: write failed";
      return nullptr;
    }
    at += n;
  }
  std::string path = "/proc/self/fd/" + std::to_string(fd.get());
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) error = ::dlerror();
  return handle;  // the mappings outlive the descriptor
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
  std::string error;
  void* program = load_program(error);
  if (!program) fatal("error while running Parlune: " + error);
  auto run = reinterpret_cast<void (*)(int, char**)>(::dlsym(program, "parlune_program_run"));
  if (!run) fatal("error while running Parlune: the program has no entry");
  run(argc, argv);
}
