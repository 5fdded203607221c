#pragma once
// One running copy per user session: the first process owns a well-known name on the
// D-Bus session bus, a later one hands its arguments to it and leaves.
#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace shell {

enum class InstanceRole {
  primary,      // owns the name; later starts reach the hook
  handed_over,  // another process owns it and has been told; this one should exit 0
  alone,        // no session bus: runs without protection
};

// The name is owned by a process that took no hand-over, and it did not let go of the
// name within the bound either: the text says what the last call met.
struct Unanswered {
  std::string reason;
};

// Runs on the bus connection's own thread, not on the main thread.
using SecondInstanceHook = std::function<void(std::vector<std::string> argv, std::string cwd)>;

struct BusNames {
  std::string name;  // "{identifier}.SingleInstance"
  std::string path;  // "/" + name with "." -> "/", then "-" -> "_"
};
BusNames single_instance_names(const std::string& identifier);

// Blocks until the name is owned or handed over; meant to run before GTK and the web engine
// exist, so that a later start costs no more than its bus calls. argv goes to the owner as it
// is given (the program path first). A primary serves the name from a thread of its own.
// An owner that takes no hand-over (killed, or quitting) is waited out for a bounded time,
// then this process claims the name itself.
std::expected<InstanceRole, Unanswered> claim_single_instance(const std::string& identifier,
                                                              const std::vector<std::string>& argv);

// Where calls to a primary go. Calls that came before it was set are delivered then, in order.
void on_second_instance_call(SecondInstanceHook hook);

// From the moment the program has begun to end: a later start is refused, so that it takes
// the name over once this process lets go of it instead of handing over to one that will
// show nothing.
void refuse_second_instances();

// Gives the name back, for a process about to replace itself with exec: the new image
// must not find its old self still owning the name.
void release_single_instance();

}  // namespace shell
