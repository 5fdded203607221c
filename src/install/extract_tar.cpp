// tar.gz extraction: our own gzip decoder (one member, nothing after it is read) feeds
// libarchive's tar reader; every file and folder is written by us through safe_join.
#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <optional>
#include <set>
#include <vector>
#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "core/fs.h"
#include "core/os_error.h"
#include "core/text.h"
#include "core/unique_fd.h"
#include "install/extract_archive.h"
#include "install/link_copies.h"
#include "install/safe_join.h"

namespace install::detail {

namespace {

constexpr std::size_t k_in_size = 256 * 1024;
constexpr std::size_t k_chunk_size = 64 * 1024;
// Chunks handed to the tar reader stay readable for a while, so an entry's own header
// block can be looked at again after the reader has parsed it.
constexpr std::size_t k_kept_chunks = 16;
constexpr std::size_t k_block = 512;

class Gunzip {
 public:
  explicit Gunzip(int fd) : m_fd(fd), m_in(k_in_size) {
    for (auto& c : m_chunks) c.data.resize(k_chunk_size);
    m_ok = inflateInit2(&m_zs, 16 + MAX_WBITS) == Z_OK;  // gzip wrapper only
    if (!m_ok) m_error = "cannot start the gzip decoder";
  }
  ~Gunzip() {
    if (m_ok) inflateEnd(&m_zs);
  }
  Gunzip(const Gunzip&) = delete;
  Gunzip& operator=(const Gunzip&) = delete;

  // The next piece of the tar stream: its size, 0 at the end, -1 on failure (see error()).
  ssize_t next(const void** out) {
    if (!m_error.empty()) return -1;
    m_current = (m_current + 1) % k_kept_chunks;
    Chunk& c = m_chunks[m_current];
    c.offset = m_produced;
    c.size = 0;
    while (c.size < c.data.size() && !m_ended) {
      if (m_zs.avail_in == 0) {
        ssize_t n = ::read(m_fd, m_in.data(), m_in.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          m_error = core::os_error_text(errno);
          break;
        }
        if (n == 0) {
          m_error = m_started ? "incomplete deflate stream" : "invalid gzip header";
          break;
        }
        m_zs.next_in = m_in.data();
        m_zs.avail_in = static_cast<uInt>(n);
      }
      m_zs.next_out = c.data.data() + c.size;
      m_zs.avail_out = static_cast<uInt>(c.data.size() - c.size);
      int rc = inflate(&m_zs, Z_NO_FLUSH);
      c.size = c.data.size() - m_zs.avail_out;
      m_started = m_started || m_zs.total_in > 0;
      if (rc == Z_STREAM_END) {
        m_ended = true;  // a second gzip member is not read
      } else if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT) {
        m_error = describe(m_zs.msg);
        break;
      } else if (rc == Z_MEM_ERROR) {
        m_error = "out of memory";
        break;
      }
    }
    m_produced += c.size;
    // Hand out what was decoded; a failure is reported on the next call.
    if (c.size == 0 && !m_error.empty()) return -1;
    *out = c.data.data();
    return static_cast<ssize_t>(c.size);
  }

  const std::string& error() const { return m_error; }

  // Decodes the rest of the member, so its checksum is checked even when the tar stream
  // ended before it.
  std::optional<std::string> finish() {
    const void* unused;
    while (!m_ended)
      if (next(&unused) < 0) return m_error;
    return std::nullopt;
  }

  // The 512 bytes at `offset` of the tar stream, when they are still kept.
  std::optional<std::array<unsigned char, k_block>> block_at(std::uint64_t offset) const {
    std::array<unsigned char, k_block> out;
    std::size_t got = 0;
    while (got < k_block) {
      std::uint64_t want = offset + got;
      const Chunk* hit = nullptr;
      for (const Chunk& c : m_chunks)
        if (c.size > 0 && want >= c.offset && want < c.offset + c.size) hit = &c;
      if (!hit) return std::nullopt;
      std::size_t from = static_cast<std::size_t>(want - hit->offset);
      std::size_t n = std::min(k_block - got, hit->size - from);
      std::memcpy(out.data() + got, hit->data.data() + from, n);
      got += n;
    }
    return out;
  }

 private:
  static std::string describe(const char* msg) {
    std::string_view m = msg ? msg : "";
    if (m == "incorrect header check" || m == "unknown compression method" || m == "unknown header flags set" ||
        m == "header crc mismatch")
      return "invalid gzip header";
    if (m == "incorrect data check" || m == "incorrect length check") return "invalid gzip checksum";
    return "corrupt deflate stream";
  }

  struct Chunk {
    std::vector<unsigned char> data;
    std::uint64_t offset = 0;
    std::size_t size = 0;
  };

  int m_fd;
  z_stream m_zs{};
  bool m_ok = false;
  bool m_started = false;
  bool m_ended = false;
  std::vector<unsigned char> m_in;
  std::array<Chunk, k_kept_chunks> m_chunks;
  std::size_t m_current = k_kept_chunks - 1;
  std::uint64_t m_produced = 0;
  std::string m_error;
};

la_ssize_t read_callback(archive* a, void* client, const void** buffer) {
  auto* gz = static_cast<Gunzip*>(client);
  ssize_t n = gz->next(buffer);
  if (n < 0) archive_set_error(a, EIO, "%s", gz->error().c_str());
  return n;
}

// The type byte of a header block whose checksum holds.
std::optional<char> header_type(const std::array<unsigned char, k_block>& h) {
  unsigned long stored = 0;
  std::size_t i = 148;
  while (i < 156 && h[i] == ' ') ++i;
  bool digits = false;
  for (; i < 156 && h[i] >= '0' && h[i] <= '7'; ++i, digits = true) stored = stored * 8 + (h[i] - '0');
  if (!digits) return std::nullopt;
  unsigned long sum = 0;
  long signed_sum = 0;
  for (std::size_t k = 0; k < k_block; ++k) {
    unsigned char b = (k >= 148 && k < 156) ? ' ' : h[k];
    sum += b;
    signed_sum += static_cast<signed char>(b);
  }
  if (stored != sum && static_cast<long>(stored) != signed_sum) return std::nullopt;
  return static_cast<char>(h[156]);
}

enum class Kind { File, Folder, HardLink, Symlink, Other };

Kind entry_kind(archive* a, archive_entry* entry, const Gunzip& gz) {
  // libarchive reads contiguous files and unknown types as regular files; only the type
  // bytes '0', NUL, '5', '1' and '2' are unpacked, so the entry's own header decides.
  la_int64_t data_start = archive_filter_bytes(a, 0);
  if (data_start >= static_cast<la_int64_t>(k_block))
    if (auto block = gz.block_at(static_cast<std::uint64_t>(data_start) - k_block))
      if (auto type = header_type(*block)) {
        if (*type == '0' || *type == '\0') return Kind::File;
        if (*type == '5') return Kind::Folder;
        if (*type == '1') return Kind::HardLink;
        if (*type == '2') return Kind::Symlink;
        return Kind::Other;
      }
  if (archive_entry_hardlink(entry)) return Kind::HardLink;
  if (archive_entry_sparse_count(entry) > 0) return Kind::Other;
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG: return Kind::File;
    case AE_IFDIR: return Kind::Folder;
    case AE_IFLNK: return Kind::Symlink;
    default: return Kind::Other;
  }
}

std::optional<std::string> write_file(archive* a, archive_entry* entry, const std::filesystem::path& target) {
  if (::unlink(target.c_str()) != 0 && errno != ENOENT) return core::os_error_text(errno);
  core::UniqueFd file(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!file) return core::os_error_text(errno);
  const int fd = file.get();
  std::optional<std::string> failure;
  la_int64_t pos = 0;
  for (;;) {
    const void* buf;
    size_t size;
    la_int64_t offset;
    int rc = archive_read_data_block(a, &buf, &size, &offset);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) {
      failure = archive_error_string(a) ? archive_error_string(a) : "tar read error";
      break;
    }
    if (offset != pos && ::lseek(fd, offset, SEEK_SET) < 0) {
      failure = core::os_error_text(errno);
      break;
    }
    if (int err = write_all(fd, buf, size)) {
      failure = core::os_error_text(err);
      break;
    }
    pos = offset + static_cast<la_int64_t>(size);
  }
  if (!failure && archive_entry_size_is_set(entry) && archive_entry_size(entry) > pos &&
      ::ftruncate(fd, archive_entry_size(entry)) != 0)
    failure = core::os_error_text(errno);
  if (!failure) {
    time_t mtime = archive_entry_mtime(entry);
    struct timespec times[2] = {{0, UTIME_OMIT}, {mtime == 0 ? 1 : mtime, 0}};
    if (::futimens(fd, times) != 0) failure = core::os_error_text(errno);
  }
  if (!failure && ::fchmod(fd, archive_entry_perm(entry) & 0777) != 0) failure = core::os_error_text(errno);
  if (int err = file.close(); err != 0 && !failure) failure = core::os_error_text(err);
  return failure;
}

// A path or link name as text: the locale's form, else the UTF-8 one, invalid bytes as U+FFFD.
std::string entry_text(const char* local, const char* utf8) {
  const char* raw = local ? local : utf8;
  return core::utf8_lossy(raw ? raw : "");
}

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

// libarchive turns pax names (UTF-8) into the thread's locale; under "C" non-ASCII names
// would be lost.
class Utf8Locale {
 public:
  Utf8Locale() : m_loc(newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
    if (m_loc) m_old = uselocale(m_loc);
  }
  ~Utf8Locale() {
    if (m_loc) {
      uselocale(m_old);
      freelocale(m_loc);
    }
  }
  Utf8Locale(const Utf8Locale&) = delete;
  Utf8Locale& operator=(const Utf8Locale&) = delete;

 private:
  locale_t m_loc;
  locale_t m_old = static_cast<locale_t>(0);
};

}  // namespace

std::expected<void, std::string> extract_tar_gz(const std::filesystem::path& part,
                                                const std::filesystem::path& staging) {
  core::UniqueFd file(::open(part.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::unexpected(core::os_error_text(errno));
  const int fd = file.get();
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  Utf8Locale locale;
  Gunzip gz(fd);
  std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
  if (!a) return std::unexpected(std::string("out of memory"));
  archive_read_support_format_tar(a.get());
  if (archive_read_open(a.get(), &gz, nullptr, read_callback, nullptr) != ARCHIVE_OK)
    return std::unexpected(
        std::string(archive_error_string(a.get()) ? archive_error_string(a.get()) : "cannot read the archive"));

  // Folder permission bits wait until everything is written: a read-only folder must not
  // stop its own files from being extracted.
  std::vector<std::pair<std::filesystem::path, mode_t>> folder_modes;
  LinkCopies links(staging);
  for (;;) {
    archive_entry* entry = nullptr;
    int rc = archive_read_next_header(a.get(), &entry);
    if (rc == ARCHIVE_EOF) {
      if (auto err = gz.finish()) return std::unexpected(*err);
      break;
    }
    if (rc < ARCHIVE_WARN) {
      const char* text = archive_error_string(a.get());
      return std::unexpected(std::string(text ? text : "tar read error"));
    }
    const std::string name = entry_text(archive_entry_pathname(entry), archive_entry_pathname_utf8(entry));
    auto target = safe_join(staging, name);
    if (!target) return std::unexpected(std::string("Archive contains unsafe paths"));
    if (target->has_parent_path())
      if (auto ec = core::create_dir_all(target->parent_path())) return std::unexpected(core::os_error_text(ec));

    const Kind kind = entry_kind(a.get(), entry, gz);
    if (kind == Kind::HardLink) {
      const std::string to = entry_text(archive_entry_hardlink(entry), archive_entry_hardlink_utf8(entry));
      if (auto err = links.copy_hard_link(link_key(name), to)) return std::unexpected(*err);
      continue;
    }
    if (kind == Kind::Symlink) {
      links.add_symlink(link_key(name), entry_text(archive_entry_symlink(entry), archive_entry_symlink_utf8(entry)));
      continue;
    }
    if (!links.empty()) links.entry(link_key(name), kind != Kind::Other);
    switch (kind) {
      case Kind::File:
        if (auto err = write_file(a.get(), entry, *target)) return std::unexpected(*err);
        break;
      case Kind::Folder:
        if (auto ec = core::create_dir_all(*target)) return std::unexpected(core::os_error_text(ec));
        // The owner keeps full use of every folder, as of every file: a read-only folder
        // would refuse the marker, the next update and the uninstall.
        folder_modes.emplace_back(*target, (archive_entry_perm(entry) | 0700) & 0777);
        break;
      default: break;  // devices, FIFOs and the rest leave no trace
    }
  }
  if (auto err = links.write_copies()) return std::unexpected(*err);
  // Deepest first, so a folder without search permission does not hide its subfolders;
  // of two entries for one folder the later one counts.
  std::reverse(folder_modes.begin(), folder_modes.end());
  std::stable_sort(folder_modes.begin(), folder_modes.end(), [](const auto& x, const auto& y) {
    return std::distance(x.first.begin(), x.first.end()) > std::distance(y.first.begin(), y.first.end());
  });
  std::set<std::filesystem::path> done;
  for (const auto& [path, mode] : folder_modes)
    if (done.insert(path).second && ::chmod(path.c_str(), mode) != 0)
      return std::unexpected(core::os_error_text(errno));
  return {};
}

}  // namespace install::detail
