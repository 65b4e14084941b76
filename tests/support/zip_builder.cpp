#include "tests/support/zip_builder.h"

#include <zlib.h>

#include <stdexcept>

namespace ziptest {
namespace {

void append16(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void append32(std::string& out, std::uint32_t value) {
  append16(out, value & 0xFFFF);
  append16(out, value >> 16);
}

void append64(std::string& out, std::uint64_t value) {
  append32(out, static_cast<std::uint32_t>(value));
  append32(out, static_cast<std::uint32_t>(value >> 32));
}

}  // namespace

void put64(std::string& bytes, std::size_t offset, std::uint64_t value) {
  put32(bytes, offset + 4, static_cast<std::uint32_t>(value >> 32));
  put32(bytes, offset, static_cast<std::uint32_t>(value));
}

void put16(std::string& bytes, std::size_t offset, std::uint32_t value) {
  bytes.at(offset + 1) = static_cast<char>((value >> 8) & 0xFF);
  bytes.at(offset) = static_cast<char>(value & 0xFF);
}

void put32(std::string& bytes, std::size_t offset, std::uint32_t value) {
  put16(bytes, offset + 2, value >> 16);
  put16(bytes, offset, value & 0xFFFF);
}

std::uint32_t get16(const std::string& bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(offset))) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(offset + 1))) << 8;
}

std::uint32_t get32(const std::string& bytes, std::size_t offset) {
  return get16(bytes, offset) | get16(bytes, offset + 2) << 16;
}

std::uint32_t crcOf(const std::string& data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::string deflateRaw(const std::string& data) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return out;
}

std::uint16_t dosDate(int year, int month, int day) {
  return static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
}

std::uint16_t dosTime(int hour, int minute, int second) {
  return static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2);
}

std::string extraBlock(std::uint16_t id, const std::string& data) {
  std::string block;
  append16(block, id);
  append16(block, static_cast<std::uint32_t>(data.size()));
  return block + data;
}

std::string extendedTimestamp(std::uint8_t flags, std::initializer_list<std::int32_t> values) {
  std::string data(1, static_cast<char>(flags));
  for (std::int32_t value : values) append32(data, static_cast<std::uint32_t>(value));
  return extraBlock(0x5455, data);
}

std::string noise(std::size_t length, std::uint32_t seed) {
  std::string out(length, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& c : out) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state >> 24);
  }
  return out;
}

Entry fileEntry(std::string name, std::string data, std::uint16_t method) {
  Entry entry;
  entry.name = std::move(name);
  entry.data = std::move(data);
  entry.method = method;
  return entry;
}

Entry folderEntry(std::string name) {
  Entry entry;
  entry.name = std::move(name);
  entry.externalAttributes = 0x41ED0010;
  return entry;
}

ZipBuilder& ZipBuilder::prefix(std::string bytes) {
  prefix_ = std::move(bytes);
  return *this;
}

ZipBuilder& ZipBuilder::add(Entry entry) {
  entries_.push_back(std::move(entry));
  return *this;
}

ZipBuilder& ZipBuilder::add(std::string name, std::string data, std::uint16_t method) {
  return add(fileEntry(std::move(name), std::move(data), method));
}

ZipBuilder& ZipBuilder::zip64EndRecord() {
  zip64EndRecord_ = true;
  return *this;
}

ZipBuilder& ZipBuilder::comment(std::string text) {
  comment_ = std::move(text);
  return *this;
}

Zip ZipBuilder::build() const {
  Zip zip;
  std::string& out = zip.bytes;
  out = prefix_;
  zip.archiveStart = static_cast<std::uint32_t>(out.size());
  const auto here = [&] { return static_cast<std::uint32_t>(out.size()); };
  const auto archiveOffset = [&](std::uint32_t position) { return position - zip.archiveStart; };

  struct Written {
    std::uint32_t crc, compressedSize, uncompressedSize, versionNeeded, flags;
  };
  std::vector<Written> written;
  for (const Entry& entry : entries_) {
    const std::string encoded = entry.storedBytes   ? *entry.storedBytes
                                : entry.method == 8 ? deflateRaw(entry.data)
                                                    : entry.data;
    Written w;
    w.crc = crcOf(entry.data);
    w.compressedSize = static_cast<std::uint32_t>(encoded.size());
    w.uncompressedSize = static_cast<std::uint32_t>(entry.data.size());
    w.versionNeeded = entry.method == 8 ? 20 : 10;
    w.flags = entry.flags | (entry.dataDescriptor ? 0x0008 : 0);
    written.push_back(w);

    zip.localHeader.push_back(here());
    append32(out, 0x04034b50);
    append16(out, w.versionNeeded);
    append16(out, w.flags);
    append16(out, entry.method);
    append16(out, entry.time);
    append16(out, entry.date);
    std::string localExtra = entry.localExtra;
    if (entry.zip64) {
      std::string sizes;
      append64(sizes, w.uncompressedSize);
      append64(sizes, w.compressedSize);
      localExtra = extraBlock(0x0001, sizes) + localExtra;
    }
    append32(out, entry.dataDescriptor ? 0 : w.crc);
    append32(out, entry.dataDescriptor ? 0 : entry.zip64 ? 0xFFFFFFFF : w.compressedSize);
    append32(out, entry.dataDescriptor ? 0 : entry.zip64 ? 0xFFFFFFFF : w.uncompressedSize);
    append16(out, static_cast<std::uint32_t>(entry.name.size()));
    append16(out, static_cast<std::uint32_t>(localExtra.size()));
    out += entry.name;
    out += localExtra;
    zip.dataStart.push_back(here());
    out += encoded;
    if (entry.dataDescriptor) {
      append32(out, 0x08074b50);
      append32(out, w.crc);
      append32(out, w.compressedSize);
      append32(out, w.uncompressedSize);
    }
  }

  zip.centralDirStart = here();
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    const Written& w = written[i];
    zip.centralRecord.push_back(here());
    append32(out, 0x02014b50);
    append16(out, entry.versionMadeBy);
    append16(out, w.versionNeeded);
    append16(out, w.flags);
    append16(out, entry.method);
    append16(out, entry.time);
    append16(out, entry.date);
    std::string centralExtra = entry.centralExtra;
    if (entry.zip64) {
      std::string values;
      append64(values, w.uncompressedSize);
      append64(values, w.compressedSize);
      append64(values, archiveOffset(zip.localHeader[i]));
      centralExtra = extraBlock(0x0001, values) + centralExtra;
    }
    append32(out, w.crc);
    append32(out, entry.zip64 ? 0xFFFFFFFF : w.compressedSize);
    append32(out, entry.zip64 ? 0xFFFFFFFF : w.uncompressedSize);
    append16(out, static_cast<std::uint32_t>(entry.name.size()));
    append16(out, static_cast<std::uint32_t>(centralExtra.size()));
    append16(out, static_cast<std::uint32_t>(entry.comment.size()));
    append16(out, 0);
    append16(out, 0);
    append32(out, entry.externalAttributes);
    append32(out, entry.zip64 ? 0xFFFFFFFF : archiveOffset(zip.localHeader[i]));
    out += entry.name;
    out += centralExtra;
    out += entry.comment;
  }

  const std::uint32_t centralDirSize = here() - zip.centralDirStart;
  if (zip64EndRecord_) {
    zip.zip64EndRecord = here();
    append32(out, 0x06064b50);
    append64(out, zip64end::fixedSize - 12);
    append16(out, 0x032D);
    append16(out, 45);
    append32(out, 0);
    append32(out, 0);
    append64(out, entries_.size());
    append64(out, entries_.size());
    append64(out, centralDirSize);
    append64(out, archiveOffset(zip.centralDirStart));
    zip.zip64Locator = here();
    append32(out, 0x07064b50);
    append32(out, 0);
    append64(out, archiveOffset(zip.zip64EndRecord));
    append32(out, 1);
  }
  zip.endRecord = here();
  append32(out, 0x06054b50);
  append16(out, 0);
  append16(out, 0);
  append16(out, zip64EndRecord_ ? 0xFFFF : static_cast<std::uint32_t>(entries_.size()));
  append16(out, zip64EndRecord_ ? 0xFFFF : static_cast<std::uint32_t>(entries_.size()));
  append32(out, zip64EndRecord_ ? 0xFFFFFFFF : centralDirSize);
  append32(out, zip64EndRecord_ ? 0xFFFFFFFF : archiveOffset(zip.centralDirStart));
  append16(out, static_cast<std::uint32_t>(comment_.size()));
  out += comment_;
  return zip;
}

}  // namespace ziptest
