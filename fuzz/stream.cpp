// Runs one program of reads, seeks and skips on the same bytes through a
// memory stream, through a stream that hands all bytes out in one run and
// through one that hands them out in short runs. The last two end like file
// streams (with an empty run), so they must read the same values, fail in
// the same way and stand at the same positions: run boundaries never change
// what is read.
//
// Input: run length, program length, program, data.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "fuzz_support.h"
#include "support/veldspire_stream_fixtures.h"

using namespace VeldspireCore;
using VeldspireFuzz::FuzzInput;

namespace {

class Log {
 public:
  void Add(uint64_t value) { m_values.push_back(value); }
  void Add(const std::string& text) {
    Add(text.size());
    for (unsigned char c : text) Add(c);
  }
  void AddDouble(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // Every NaN reads as NaN; only the payload may differ by path.
    Add(value != value ? 0x7FF8000000000000u : bits);
  }
  bool operator==(const Log&) const = default;
  // Prints the values, for reading a finding.
  void Print(const char* title) const {
    std::fprintf(stderr, "%s:", title);
    for (uint64_t v : m_values) std::fprintf(stderr, " %llx", static_cast<unsigned long long>(v));
    std::fprintf(stderr, "\n");
  }

 private:
  std::vector<uint64_t> m_values;
};

// Runs one operation of the program on the stream and logs what it gave.
void RunOperation(InputStream& stream, FuzzInput& program, Log& log, const uint8_t* data, size_t size) {
  const uint8_t op = program.TakeByte() % 34;
  log.Add(op);
  switch (op) {
    case 0:
      log.Add(stream.ReadUint8());
      break;
    case 1:
      log.Add(stream.ReadUint16());
      break;
    case 2:
      log.Add(stream.ReadUint16LE());
      break;
    case 3:
      log.Add(stream.ReadUint32());
      break;
    case 4:
      log.Add(stream.ReadUint32LE());
      break;
    case 5:
      log.Add(stream.ReadUint40());
      break;
    case 6:
      log.Add(stream.ReadUint48());
      break;
    case 7:
      log.Add(stream.ReadUint56());
      break;
    case 8:
      log.Add(stream.ReadUintOfSize(program.TakeByte() % 6));
      break;
    case 9:
      log.Add(stream.ReadUintOfSizeLE(program.TakeByte() % 6));
      break;
    case 10:
      log.AddDouble(stream.ReadFloat());
      break;
    case 11:
      log.AddDouble(stream.ReadFloatLE());
      break;
    case 12:
      log.AddDouble(stream.ReadDouble());
      break;
    case 13:
      log.AddDouble(stream.ReadDoubleLE());
      break;
    case 14:
      log.Add(stream.ReadUint());
      break;
    case 15:
      log.Add(stream.ReadUintMax32());
      break;
    case 16:
      log.Add(static_cast<uint64_t>(stream.ReadInt()));
      break;
    case 17:
      log.Add(static_cast<uint64_t>(stream.ReadIntMax32()));
      break;
    case 18:
      log.Add(stream.ReadFilePos());
      break;
    case 19:
      log.Add(stream.ReadFilePosWithDegreeSquare());
      break;
    case 20:
      stream.SetFilePosBytes(program.TakeByte() % 7);
      break;
    case 21: {
      size_t count = 0;
      log.Add(stream.ReadString(&count).CreateUtf8String());
      log.Add(count);
      break;
    }
    case 22:
      log.Add(stream.ReadUtf8StringToStdString());
      break;
    case 23: {
      size_t count = 0;
      stream.SkipUtf8String(&count);
      log.Add(count);
      break;
    }
    case 24:
      log.Add(stream.ReadUtf8StringWithLength().CreateUtf8String());
      break;
    case 25:
      log.Add(stream.ReadUtf8StringWithLengthToStdString());
      break;
    case 26:
      log.Add(stream.ReadNullTerminatedString().CreateUtf8String());
      break;
    case 27: {
      uint8_t buffer[256];
      size_t got = 0;
      stream.ReadBytes(buffer, program.TakeByte(), got);
      log.Add(std::string(reinterpret_cast<char*>(buffer), got));
      break;
    }
    case 28: {
      // The run handed out depends on the stream; it must hold the bytes
      // at the position it was read from.
      const int64_t position = stream.Position();
      const uint8_t* run = nullptr;
      size_t length = 0;
      stream.Read(run, length);
      VELDSPIRE_FUZZ_CHECK(position >= 0 && static_cast<uint64_t>(position) + length <= size);
      VELDSPIRE_FUZZ_CHECK(length == 0 || std::memcmp(run, data + position, length) == 0);
      stream.Seek(position + (length ? 1 : 0));
      break;
    }
    case 29: {
      uint8_t buffer[256];
      size_t got = 0;
      stream.ReadLine(buffer, program.TakeByte(), got);
      log.Add(std::string(reinterpret_cast<char*>(buffer), got));
      break;
    }
    case 30: {
      const int64_t position = program.TakeByte() | program.TakeByte() << 8;
      stream.Seek(position - 16);
      break;
    }
    case 31:
      stream.Skip(static_cast<int8_t>(program.TakeByte()));
      break;
    case 32:
      log.Add(stream.AtEnd());
      break;
    case 33: {
      // Where a copy starts depends on the kind of stream; it must read
      // without disturbing the original.
      std::unique_ptr<InputStream> copy = stream.Copy();
      try {
        copy->ReadUint32();
      } catch (const Result&) {
      }
      break;
    }
  }
}

Log RunProgram(InputStream& stream, const std::string& program, const uint8_t* data, size_t size) {
  Log log;
  FuzzInput operations(reinterpret_cast<const uint8_t*>(program.data()), program.size());
  while (operations.Size()) {
    try {
      RunOperation(stream, operations, log, data, size);
      log.Add(0xF0);
    } catch (const Result& result) {
      log.Add(0xE0);
      log.Add(result.Code());
    }
    const int64_t position = stream.Position();
    VELDSPIRE_FUZZ_CHECK(position >= 0);
    log.Add(static_cast<uint64_t>(position));
  }
  return log;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const size_t runLength = input.TakeByte() % 16 + 1;
  const std::string program = input.TakeText(input.TakeByte());
  const std::vector<uint8_t> bytes = input.Rest();

  MemoryInputStream memory(bytes.data(), bytes.size());
  RunProgram(memory, program, bytes.data(), bytes.size());

  VeldspireTest::ChunkedInputStream whole(bytes, bytes.size() + 1);
  const Log expected = RunProgram(whole, program, bytes.data(), bytes.size());
  VeldspireTest::ChunkedInputStream chunked(bytes, runLength);
  const Log got = RunProgram(chunked, program, bytes.data(), bytes.size());
  if (!(got == expected)) {
    expected.Print("one run");
    got.Print("short runs");
  }
  VELDSPIRE_FUZZ_CHECK(got == expected);
  return 0;
}
