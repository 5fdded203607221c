// ZIP extraction. Entries are written in parallel, one libzip handle per thread, and the
// outcome is that of extracting them one by one in central-directory order:
// - every name is checked before anything is written, so an unsafe name stops the
//   extraction with an empty staging folder;
// - entries that touch one path twice, or a file where a folder must be (or the other
//   way round), would depend on order: from the first such entry on, extraction goes on
//   sequentially, as do all entries after one that cannot be opened;
// - when entries fail, the error is the one of the first failing entry.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "core/fs.h"
#include "core/os_error.h"
#include "core/text.h"
#include "core/unique_fd.h"
#include "install/extract_archive.h"
#include "install/link_copies.h"
#include "install/safe_join.h"

namespace install::detail {

namespace {

// Each read and write is a system call. Stored data goes from the read through the CRC to
// the write in pieces of 64 KiB, which stay in a core's cache (256 KiB ones made the write's
// copy dearer than the rest); inflated data leaves in pieces of 256 KiB, fewer calls.
constexpr std::size_t k_read_buffer = 64 * 1024;
constexpr std::size_t k_write_buffer = 256 * 1024;
constexpr zip_flags_t k_name_flags = ZIP_FL_ENC_STRICT;  // UTF-8 when flagged (or a Unicode
                                                         // path field), else CP437
constexpr std::string_view k_unsafe = "ZIP contains unsafe paths";

// One libzip handle's view of the shared archive file: positioned reads, so handles on
// other threads never disturb each other's offset.
struct PreadSource {
  int fd;
  zip_uint64_t size;
  zip_uint64_t offset = 0;
  zip_error_t error;
};

zip_int64_t pread_source(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<PreadSource*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN: s->offset = 0; return 0;
    case ZIP_SOURCE_READ: {
      zip_uint64_t want = std::min<zip_uint64_t>(len, s->size - std::min(s->offset, s->size));
      char* out = static_cast<char*>(data);
      zip_uint64_t got = 0;
      while (got < want) {
        ssize_t n = ::pread(s->fd, out + got, want - got, static_cast<off_t>(s->offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          zip_error_set(&s->error, ZIP_ER_READ, errno);
          return -1;
        }
        if (n == 0) break;
        got += static_cast<zip_uint64_t>(n);
      }
      s->offset += got;
      return static_cast<zip_int64_t>(got);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = s->size;
      st->comp_size = s->size;
      st->comp_method = ZIP_CM_STORE;
      st->encryption_method = ZIP_EM_NONE;
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&s->error);
      delete s;
      return 0;
    case ZIP_SOURCE_SEEK: {
      zip_int64_t off = zip_source_seek_compute_offset(s->offset, s->size, data, len, &s->error);
      if (off < 0) return -1;
      s->offset = static_cast<zip_uint64_t>(off);
      return 0;
    }
    case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(s->offset);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_SUPPORTS, -1);
    default: zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

struct ZipClose {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipClose>;

struct ZipFileClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileClose>;

std::string zip_text(zip_error_t* err) { return zip_error_strerror(err); }

std::expected<ZipPtr, std::string> open_zip(int fd, zip_uint64_t size) {
  zip_error_t err;
  zip_error_init(&err);
  if (size == 0) {
    // libzip takes an empty file for an empty archive; a download of nothing is no ZIP.
    zip_error_set(&err, ZIP_ER_NOZIP, 0);
    std::string text = zip_text(&err);
    zip_error_fini(&err);
    return std::unexpected(text);
  }
  auto* state = new PreadSource{fd, size, 0, {}};
  zip_error_init(&state->error);
  zip_source_t* src = zip_source_function_create(pread_source, state, &err);
  if (!src) {
    zip_error_fini(&state->error);
    delete state;
    std::string text = zip_text(&err);
    zip_error_fini(&err);
    return std::unexpected(text);
  }
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
  if (!za) {
    zip_source_free(src);
    std::string text = zip_text(&err);
    zip_error_fini(&err);
    return std::unexpected(text);
  }
  zip_error_fini(&err);
  return ZipPtr(za);
}

// The user's text for a reader failure while an entry is opened or read.
std::string entry_error_text(zip_error_t* err, bool deflated) {
  switch (zip_error_code_zip(err)) {
    case ZIP_ER_CRC: return "Invalid checksum";
    case ZIP_ER_ZLIB: return "corrupt deflate stream";
    case ZIP_ER_EOF:
      if (deflated) return "incomplete deflate stream";
      break;
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_ENCRNOTSUPP: return "unsupported Zip archive: Password required to decrypt file";
    case ZIP_ER_COMPNOTSUPP: return "unsupported Zip archive: Compression method not supported";
    default: break;
  }
  return zip_text(err);
}

// A link's content is its target: longer than any path the system takes, it leads nowhere.
constexpr zip_uint64_t k_max_link_target = 4096;

enum class Kind { Skip, Folder, File, Link };

struct Entry {
  Kind kind = Kind::Skip;
  std::optional<zip_uint64_t> size;
  std::optional<zip_uint32_t> crc;
  std::filesystem::path target;
  std::vector<std::string> parts;  // target's components below the staging folder
  std::optional<mode_t> mode;
  bool deflated = false;
  std::optional<std::string> refused;  // why the reader cannot open it
  std::string link_target;             // of a Link, once read
};

std::vector<std::string> name_parts(std::string_view name) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i <= name.size()) {
    std::size_t end = name.find_first_of("/\\", i);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(i, end - i);
    if (!part.empty() && part != ".") out.emplace_back(part);
    i = end + 1;
  }
  return out;
}

// Permission bits from the external attributes, read by the host that made the entry.
std::optional<mode_t> entry_mode(zip_uint8_t host, zip_uint32_t attrs) {
  if (attrs == 0) return std::nullopt;
  mode_t mode;
  if (host == ZIP_OPSYS_UNIX) {
    mode = attrs >> 16;
  } else if (host == ZIP_OPSYS_DOS) {
    mode = (attrs & 0x10) ? 040775 : 0100664;
    if (attrs & 0x01) mode &= 0555;
  } else {
    return std::nullopt;
  }
  return (mode | 0600) & 0777;
}

// Lays the entries' paths out in memory to find the first entry whose effect depends on
// the order of writing. Names are folded to lower case, so a file system that ignores
// case cannot make two entries meet unseen.
class Layout {
 public:
  // False when the entry meets an earlier one.
  bool add(const std::vector<std::string>& names, bool folder) {
    std::string key;
    std::vector<std::string> parts;
    for (const std::string& s : names) {
      key += core::ascii_lower(s);
      parts.push_back(key);
      key += '/';
    }
    if (parts.empty()) return folder;  // the staging folder itself
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
      if (!mark(parts[i], Node::Folder)) return false;
    const std::string& last = parts.back();
    if (folder) return mark(last, Node::Folder);
    return m_nodes.emplace(last, Node::File).second;
  }

 private:
  enum class Node { Folder, File };
  bool mark(const std::string& key, Node want) {
    auto [it, fresh] = m_nodes.emplace(key, want);
    return fresh || it->second == want;
  }
  std::map<std::string, Node> m_nodes;
};

// What one thread reads into and inflates into.
struct Buffers {
  std::unique_ptr<char[]> in = std::make_unique_for_overwrite<char[]>(k_read_buffer);
  std::unique_ptr<char[]> out = std::make_unique_for_overwrite<char[]>(k_write_buffer);
  std::unique_ptr<inflate_state> inflater = std::make_unique<inflate_state>();
};

// Reads the entry's data from its raw stream, inflating it and checking its CRC and size
// here rather than in libzip (libzip's own inflating reads the archive 8 KiB at a time, one
// system call each, and zlib inflates at less than half ISA-L's pace, which also folds the
// CRC into the inflating), and hands each piece to `sink`, which answers 0 or an errno. The
// entry counts as read only when its data has ended cleanly: a corrupt stored entry yields
// all its bytes first and shows its bad CRC after them.
template <class Sink>
std::optional<std::string> read_data(zip_file_t* raw, const Entry& e, Buffers& buf, Sink&& sink) {
  inflate_state& z = *buf.inflater;
  if (e.deflated) {
    isal_inflate_init(&z);
    z.crc_flag = ISAL_GZIP_NO_HDR;  // raw deflate, the CRC of its output kept
  }
  std::uint32_t crc = 0;
  zip_uint64_t produced = 0;
  auto put = [&](const char* data, std::size_t n) -> std::optional<std::string> {
    produced += n;
    if (int err = sink(data, n)) return core::os_error_text(err);
    return std::nullopt;
  };
  bool ended = !e.deflated;
  zip_uint64_t consumed = 0;
  for (;;) {
    zip_int64_t n = zip_fread(raw, buf.in.get(), k_read_buffer);
    if (n < 0) return entry_error_text(zip_file_get_error(raw), e.deflated);
    if (n == 0) break;
    consumed += static_cast<zip_uint64_t>(n);
    if (!e.deflated) {
      crc = crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(buf.in.get()), static_cast<std::uint64_t>(n));
      if (auto err = put(buf.in.get(), static_cast<std::size_t>(n))) return err;
      continue;
    }
    if (ended) continue;  // what follows the stream's end belongs to no byte of the file
    z.next_in = reinterpret_cast<std::uint8_t*>(buf.in.get());
    z.avail_in = static_cast<std::uint32_t>(n);
    do {
      const std::uint32_t before = z.avail_in;
      z.next_out = reinterpret_cast<std::uint8_t*>(buf.out.get());
      z.avail_out = static_cast<std::uint32_t>(k_write_buffer);
      if (isal_inflate(&z) < 0) return std::string("corrupt deflate stream");
      const std::size_t made = k_write_buffer - z.avail_out;
      if (auto err = put(buf.out.get(), made)) return err;
      ended = z.block_state == ISAL_BLOCK_FINISH;
      // Input left that moves nothing would otherwise be overwritten by the next read.
      if (!ended && made == 0 && z.avail_in > 0 && z.avail_in == before) return std::string("corrupt deflate stream");
    } while (!ended && (z.avail_in > 0 || z.avail_out == 0));
  }
  if (e.deflated) crc = z.crc;
  // An empty file stored as a deflated entry without any data is still an empty file.
  if (!ended && !(consumed == 0 && e.size == 0u)) return std::string("incomplete deflate stream");
  if (e.size && produced != *e.size) return std::string(e.deflated ? "incomplete deflate stream" : "Invalid checksum");
  if (e.crc && crc != *e.crc) return std::string("Invalid checksum");
  return std::nullopt;
}

// read_data, then the reader's last check of the entry as it is closed.
template <class Sink>
std::optional<std::string> read_entry(ZipFilePtr zf, const Entry& e, Buffers& buf, Sink&& sink) {
  std::optional<std::string> failure = read_data(zf.get(), e, buf, sink);
  if (int rc = zip_fclose(zf.release()); rc != 0 && !failure) {
    zip_error_t err;
    zip_error_init_with_code(&err, rc);
    failure = entry_error_text(&err, e.deflated);
    zip_error_fini(&err);
  }
  return failure;
}

// A link's target, kept for the copy made after the last entry; its parents are made as
// a file's would be.
std::optional<std::string> read_link(ZipFilePtr zf, Entry& e, Buffers& buf) {
  if (e.target.has_parent_path())
    if (auto ec = core::create_dir_all(e.target.parent_path())) return core::os_error_text(ec);
  if (e.size && *e.size > k_max_link_target) return std::nullopt;
  std::string target;
  auto failure = read_entry(std::move(zf), e, buf, [&](const char* data, std::size_t n) {
    if (target.size() + n <= k_max_link_target) target.append(data, n);
    return 0;
  });
  if (!failure) e.link_target = std::move(target);
  return failure;
}

// Opens, checks and writes one entry, as the sequential order would.
std::optional<std::string> extract_entry(zip_t* za, zip_uint64_t index, Entry& e, Buffers& buf) {
  if (e.refused) return e.refused;
  ZipFilePtr zf(zip_fopen_index(za, index, ZIP_FL_COMPRESSED));
  if (!zf) return entry_error_text(zip_get_error(za), e.deflated);
  if (e.kind == Kind::Link) return read_link(std::move(zf), e, buf);
  if (e.kind != Kind::File) {
    zf.reset();
    if (e.kind == Kind::Folder)
      if (auto ec = core::create_dir_all(e.target)) return core::os_error_text(ec);
    return std::nullopt;
  }
  if (e.target.has_parent_path())
    if (auto ec = core::create_dir_all(e.target.parent_path())) return core::os_error_text(ec);
  core::UniqueFd file(::open(e.target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file) return core::os_error_text(errno);
  const int fd = file.get();
  auto failure =
      read_entry(std::move(zf), e, buf, [&](const char* data, std::size_t n) { return write_all(fd, data, n); });
  if (!failure && e.mode) ::fchmod(fd, *e.mode);  // a failure here is ignored
  if (int err = file.close(); err != 0 && !failure) failure = core::os_error_text(err);
  return failure;
}

// The CPUs this thread may run on: under taskset or a container's CPU set that is fewer
// than the machine has, and threads beyond it only take turns.
unsigned usable_cores() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

unsigned thread_count(std::size_t files, zip_uint64_t bytes) {
  unsigned cores = usable_cores();
  // Small archives are not worth a thread start and a second directory read.
  zip_uint64_t by_size = 1 + bytes / (4u << 20);
  return static_cast<unsigned>(std::min<zip_uint64_t>({cores, 16u, files, by_size}));
}

// What the central directory tells, read before anything is written.
struct Plan {
  std::vector<Entry> entries;
  std::size_t ordered_from = 0;  // entries from here on go one by one
  std::size_t files = 0;         // files before `ordered_from`, and their bytes
  zip_uint64_t bytes = 0;
  bool links = false;

  void order_from(std::size_t i) { ordered_from = std::min(ordered_from, i); }
};

// Only Stored and Deflate are read, even where libzip could do more.
void read_method(const zip_stat_t& zs, Entry& e) {
  e.deflated = zs.comp_method == ZIP_CM_DEFLATE;
  if (zs.valid & ZIP_STAT_SIZE) e.size = zs.size;
  if (zs.valid & ZIP_STAT_CRC) e.crc = zs.crc;
  if (zs.encryption_method != ZIP_EM_NONE)
    e.refused = "unsupported Zip archive: Password required to decrypt file";
  else if (zs.comp_method != ZIP_CM_STORE && zs.comp_method != ZIP_CM_DEFLATE)
    e.refused = "unsupported Zip archive: Compression method not supported";
}

struct StoredMode {
  std::optional<mode_t> bits;
  bool link = false;  // a Unix entry whose file type says symbolic link
};

StoredMode stored_mode(zip_t* za, zip_uint64_t index) {
  zip_uint8_t host = 0;
  zip_uint32_t attrs = 0;
  if (zip_file_get_external_attributes(za, index, 0, &host, &attrs) != 0) return {};
  return {entry_mode(host, attrs), host == ZIP_OPSYS_UNIX && ((attrs >> 16) & S_IFMT) == S_IFLNK};
}

std::expected<Plan, std::string> read_directory(zip_t* za, const std::filesystem::path& staging) {
  zip_int64_t count = zip_get_num_entries(za, 0);
  std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
  Plan plan{.entries = std::vector<Entry>(n), .ordered_from = n};
  Layout layout;
  for (std::size_t i = 0; i < n; ++i) {
    Entry& e = plan.entries[i];
    zip_stat_t zs;
    if (zip_stat_index(za, i, k_name_flags, &zs) != 0 || !(zs.valid & ZIP_STAT_NAME)) {
      e.refused = zip_text(zip_get_error(za));
      plan.order_from(i);
      continue;
    }
    std::string_view name = zs.name;
    read_method(zs, e);
    if (e.refused) plan.order_from(i);
    if (name.starts_with("__MACOSX/")) continue;
    auto target = safe_join(staging, name);
    if (!target) return std::unexpected(std::string(k_unsafe));
    e.target = std::move(*target);
    e.parts = name_parts(name);
    bool folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
    e.kind = folder ? Kind::Folder : Kind::File;
    if (!folder) {
      StoredMode stored = stored_mode(za, i);
      e.mode = stored.bits;
      if (stored.link) {
        // A link takes its path as a file would, so entries that meet it keep their order.
        e.kind = Kind::Link;
        plan.links = true;
      } else if (i < plan.ordered_from) {
        ++plan.files;
        if (e.size) plan.bytes += *e.size;
      }
    }
    if (!layout.add(e.parts, folder)) plan.order_from(i);
  }
  return plan;
}

// Entries before `ordered_from` touch disjoint files: any order gives the same result, and the
// error is that of the first failing one. The largest go first, so that no thread is left
// with a big one while the others have finished.
std::optional<std::string> extract_unordered(int fd, zip_uint64_t size, zip_t* za, Plan& plan) {
  std::vector<std::optional<std::string>> errors(plan.ordered_from);
  std::vector<std::size_t> order(plan.ordered_from);
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::stable_sort(order, std::greater{}, [&](std::size_t i) { return plan.entries[i].size.value_or(0); });
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> first_failed{SIZE_MAX};
  auto work = [&](zip_t* handle) {
    Buffers buf;
    for (;;) {
      std::size_t k = next.fetch_add(1);
      if (k >= order.size()) return;
      std::size_t i = order[k];
      // An entry after a failed one cannot change the answer.
      if (i > first_failed.load()) continue;
      if (auto err = extract_entry(handle, i, plan.entries[i], buf)) {
        errors[i] = std::move(err);
        std::size_t seen = first_failed.load();
        while (i < seen && !first_failed.compare_exchange_weak(seen, i)) {
        }
      }
    }
  };
  unsigned helpers = thread_count(plan.files, plan.bytes);
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < helpers; ++t) {
    try {
      threads.emplace_back([&] {
        // A helper that cannot get a handle leaves its share to the others.
        if (auto own = open_zip(fd, size)) work(own->get());
      });
    } catch (const std::system_error&) {
      break;  // no more threads: the ones running do the rest
    }
  }
  work(za);
  for (auto& t : threads) t.join();
  if (first_failed.load() != SIZE_MAX) return errors[first_failed.load()];
  return std::nullopt;
}

std::optional<std::string> extract_in_order(zip_t* za, Plan& plan) {
  Buffers buf;
  for (std::size_t i = plan.ordered_from; i < plan.entries.size(); ++i)
    if (auto err = extract_entry(za, i, plan.entries[i], buf)) return err;
  return std::nullopt;
}

// The links, told in central-directory order with every entry that may take their place.
std::optional<std::string> copy_links(const Plan& plan, const std::filesystem::path& staging) {
  LinkCopies links(staging);
  std::string key;
  for (const Entry& e : plan.entries) {
    if (e.kind == Kind::Skip || (links.empty() && e.kind != Kind::Link)) continue;
    key.clear();
    for (const std::string& part : e.parts) {
      if (!key.empty()) key += '/';
      key += part;
    }
    if (e.kind == Kind::Link)
      links.add_symlink(key, e.link_target);
    else
      links.entry(key, true);
  }
  return links.write_copies();
}

}  // namespace

std::expected<void, std::string> extract_zip(const std::filesystem::path& part, const std::filesystem::path& staging) {
  core::UniqueFd file(::open(part.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::unexpected(core::os_error_text(errno));
  struct stat st;
  if (::fstat(file.get(), &st) != 0) return std::unexpected(core::os_error_text(errno));
  const auto size = static_cast<zip_uint64_t>(st.st_size);

  auto opened = open_zip(file.get(), size);
  if (!opened) return std::unexpected("Not a valid ZIP: " + opened.error());
  auto plan = read_directory(opened->get(), staging);
  if (!plan) return std::unexpected(plan.error());
  if (auto err = extract_unordered(file.get(), size, opened->get(), *plan)) return std::unexpected(*err);
  if (auto err = extract_in_order(opened->get(), *plan)) return std::unexpected(*err);
  if (plan->links)
    if (auto err = copy_links(*plan, staging)) return std::unexpected(*err);
  return {};
}

}  // namespace install::detail
