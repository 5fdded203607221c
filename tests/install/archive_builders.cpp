/*
 * Builds zip and tar.gz archives byte by byte so tests can set fields that a normal writer would
 * compute. zip writes each local header and its body, and collects a matching central directory
 * entry. After all entries it appends that directory and the end record, which points back to it.
 * The tar helpers make 512-byte ustar headers with octal fields and a checksum, and pad file data
 * to 512-byte blocks. pax_entry and gnu_long_name wrap extended metadata as their own entries.
 * zlib does the deflate and gzip work and the CRCs.
 */
#include "archive_builders.h"

#include <cstring>
#include <stdexcept>

#include <zlib.h>

namespace archive_builders {

namespace {

// Zip fields are little-endian, so the low byte is written first.
void put16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// Level 1 deflate. A negative window_bits gives a raw stream with no header, and 16+15 adds the
// gzip wrapper.
std::string compress(std::string_view data, int window_bits) {
  z_stream zs{};
  if (deflateInit2(&zs, 1, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // deflateBound plus slack lets a single Z_FINISH call write the whole output, which is why
  // anything but Z_STREAM_END throws.
  std::string out(deflateBound(&zs, data.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

}  // namespace

std::uint32_t crc32_of(std::string_view data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::string deflate_raw(std::string_view data) { return compress(data, -15); }
std::string gzip(std::string_view data) { return compress(data, 16 + 15); }

std::string zip(const std::vector<ZipEntry>& entries) {
  std::string out, central;
  for (const auto& e : entries) {
    // Explicitly stored bytes override everything; otherwise method 8 deflates the data and any
    // other method stores it as is.
    std::string body = e.stored ? *e.stored : e.method == 8 ? deflate_raw(e.data) : e.data;
    // The CRC is always taken over the uncompressed data unless the entry gives one.
    std::uint32_t crc = e.crc ? *e.crc : crc32_of(e.data);
    // The local header's offset, which the central entry records so readers can find it.
    auto offset = static_cast<std::uint32_t>(out.size());
    // These fields appear identically in the local header and the central entry, so both are
    // written from one lambda.
    auto common = [&](std::string& s) {
      put16(s, 20);  // version needed
      put16(s, e.flags);
      put16(s, e.method);
      put16(s, 0);       // time
      put16(s, 0x5821);  // date
      put32(s, crc);
      put32(s, static_cast<std::uint32_t>(body.size()));
      put32(s, static_cast<std::uint32_t>(e.data.size()));
      put16(s, static_cast<std::uint32_t>(e.name.size()));
      put16(s, static_cast<std::uint32_t>(e.extra.size()));
    };
    put32(out, 0x04034b50);
    common(out);
    out += e.name;
    out += e.extra;
    out += body;

    put32(central, 0x02014b50);
    // The high byte is the host system that made the entry and the low byte is version 20; for
    // example host 3 gives 0x0314.
    put16(central, (std::uint32_t{e.host} << 8) | 20);  // version made by
    common(central);
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    // External attributes; for Unix hosts the file mode sits in the upper 16 bits.
    put32(central, e.attrs);
    put32(central, offset);
    central += e.name;
    central += e.extra;
  }
  auto cd_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  // The end of central directory record: disk numbers 0, the entry count twice, the directory size
  // and offset, and an empty comment.
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, cd_offset);
  put16(out, 0);
  return out;
}

ZipEntry zip_symlink(std::string name, std::string target, std::uint16_t method) {
  // The symlink type and permission bits go in the upper half of the external attributes, and
  // method defaults to 0, so the target is stored uncompressed.
  return {.name = std::move(name), .data = std::move(target), .method = method, .attrs = 0120777u << 16};
}

std::string unicode_path_field(std::string_view raw_name, std::string_view utf8_name) {
  std::string f;
  put16(f, 0x7075);
  // The data size is 1 version byte plus 4 CRC bytes plus the name.
  put16(f, static_cast<std::uint32_t>(5 + utf8_name.size()));
  f.push_back(1);
  put32(f, crc32_of(raw_name));
  f += utf8_name;
  return f;
}

namespace {

// Writes width-1 zero-padded octal digits and then a NUL; for example, width 8 and mode 0644 give
// "0000644\0". Higher digits that do not fit are dropped.
void octal(char* field, std::size_t width, unsigned long long v) {
  std::string digits(width - 1, '0');
  for (std::size_t i = width - 1; i-- > 0; v >>= 3) digits[i] = static_cast<char>('0' + (v & 7));
  std::memcpy(field, digits.data(), width - 1);
  field[width - 1] = '\0';
}

std::string pad(std::string data) {
  // Rounds up to whole 512-byte blocks: 1 byte becomes 512, 512 stays 512, and 0 stays 0.
  data.resize((data.size() + 511) / 512 * 512, '\0');
  return data;
}

}  // namespace

std::string tar_header(const TarEntry& e, std::uint64_t size) {
  char h[512] = {};
  std::memcpy(h, e.name.data(), std::min<std::size_t>(e.name.size(), 100));
  octal(h + 100, 8, e.mode);
  // Fixed uid and gid of 1000.
  octal(h + 108, 8, 1000);
  octal(h + 116, 8, 1000);
  octal(h + 124, 12, size);
  octal(h + 136, 12, static_cast<unsigned long long>(e.mtime));
  h[156] = e.type;
  std::memcpy(h + 157, e.link.data(), std::min<std::size_t>(e.link.size(), 100));
  std::memcpy(h + 257,
              "ustar\0"
              "00",
              8);
  std::memcpy(h + 345, e.prefix.data(), std::min<std::size_t>(e.prefix.size(), 155));
  // The checksum is summed with its own field set to spaces, as tar requires.
  std::memset(h + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  // Six octal digits and a NUL, then a space at byte 155, complete the checksum field.
  octal(h + 148, 7, sum);
  h[155] = ' ';
  return std::string(h, 512);
}

std::string tar_entry(const TarEntry& e) { return tar_header(e, e.data.size()) + pad(e.data); }

std::string pax_entry(const std::vector<std::pair<std::string, std::string>>& records) {
  std::string body;
  for (const auto& [k, v] : records) {
    std::string rest = " " + k + "=" + v + "\n";
    // Each record starts with its own total length in decimal, including the digits of that
    // length. len grows until it is consistent: for " path=a\n" (8 bytes), len 9 has one digit and
    // 1+8=9, giving "9 path=a\n".
    std::size_t len = rest.size() + 1;
    while (std::to_string(len).size() + rest.size() != len) ++len;
    body += std::to_string(len) + rest;
  }
  return tar_entry({.name = "PaxHeaders/x", .type = 'x', .data = body});
}

std::string gnu_long_name(std::string_view name) {
  std::string data(name);
  data.push_back('\0');
  // GNU tar writes these headers with the old GNU magic.
  std::string h = tar_header({.name = "././@LongLink", .type = 'L', .mode = 0}, data.size());
  // Changing the magic changes the header bytes, so the checksum is summed again over the new
  // header.
  std::memcpy(h.data() + 257, "ustar  \0", 8);
  std::memset(h.data() + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  octal(h.data() + 148, 7, sum);
  return h + pad(data);
}

// Two zero blocks mark the end of a tar archive.
std::string tar_end() { return std::string(1024, '\0'); }

std::string tar_gz(const std::vector<TarEntry>& entries) {
  std::string tar;
  for (const auto& e : entries) tar += tar_entry(e);
  return gzip(tar + tar_end());
}

}  // namespace archive_builders
