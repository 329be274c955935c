/*
 * Rebuilds a file through the reader and writer facades, and separately copies raw bytes with
 * system calls. The value copy runs in a fixed order: the reader opens, its descriptions become
 * writer definitions, the writer creates the output, and then records, fields and subfields are
 * pulled from the reader and handed straight to the writer. The byte copy shares no state with it
 * and works on two descriptors until the size measured at the start is used up. Both report
 * failure by throwing std::runtime_error.
 */
#include "Copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "FormatGetter.h"
#include "iso8211/description/DataDescriptiveField.h"
#include "iso8211/description/DataDescriptiveRecord.h"
#include "iso8211/facade/ISO8211Writer.h"
#include "iso8211/facade/Tamsel.h"

namespace bench {
namespace {

// Widens each byte to one UTF-16 unit of the same value. The step through unsigned char matters
// where char is signed: byte 0xE9 must become U+00E9, not the sign-extended U+FFE9.
std::u16string wide(const std::string& s) {
  std::u16string out;
  for (char c : s)
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return out;
}

// The writer's names of the data structure and data type codes (positions 1 and 2 of the
// field controls).
std::u16string structureName(char code) {
  switch (code) {
    case '0':
      return u"elementary";
    case '2':
      return u"array";
    case '3':
      return u"concatenated";
    // Any code other than 0, 2 and 3 ends here, unexpected characters included.
    default:
      return u"vector";
  }
}

std::u16string typeName(char code) {
  static const char16_t* const kNames[] = {
      u"char_string",     u"implicit_point", u"explicit_point", u"explicit_point_scaled",
      u"char_bit_string", u"bit_string",     u"mixed_data"};
  // The range test keeps the index within the seven names: '5' gives bit_string, while '7' or a
  // blank gives mixed_data.
  return code >= '0' && code <= '6' ? kNames[code - '0'] : u"mixed_data";
}

// Each description of the reader's DDR defined again in the writer.
void defineFields(const ISO8211::DataDescriptiveRecord& ddr, ISO8211::ISO8211Writer& writer) {
  for (int d = 0; d < ddr.getNumDescriptions(); ++d) {
    const ISO8211::DataDescriptiveField& ddf = ddr.getDescription(d);
    const ISO8211::FieldControl& controls = ddf.getFieldControl();
    std::u16string escape;
    // Blanks are dropped, so three blank positions give an empty escape.
    for (int position = 7; position <= 9; ++position) {
      if (controls.at(position) != ' ')
        escape.push_back(static_cast<char16_t>(controls.at(position)));
    }
    const bool elementary = controls.isElementary();
    // An elementary field has no subfields to carry formats, so its format text goes in here;
    // other fields pass an empty one and get theirs from createSubfield below.
    writer.createField(wide(ddf.getTag()), wide(ddf.getFieldName()), u"",
                       structureName(controls.getDataStructureCode()),
                       typeName(controls.getDataTypeCode()), escape,
                       elementary ? wide(ddf.getFormatText()) : u"");
    if (elementary) continue;
    for (int s = 0; s < ddf.getNumStructures(); ++s) {
      const ISO8211::FieldStructure& structure = ddf.getFieldStructure(s);
      writer.createStructure();
      // One level is not a dimension: a structure of one level gives 0 and sets no extents, one of
      // three levels gives 2.
      const int dimensions = structure.getNumLevels() - 1;
      writer.setNumDimensions(dimensions);
      for (int k = 0; k < dimensions; ++k) {
        const std::int32_t extent = structure.getExtents()[static_cast<std::size_t>(k)];
        // Extent 0 means an open dimension and is written as an asterisk; 5 becomes the text 5.
        writer.setExtent(k, extent == 0 ? u"*" : wide(std::to_string(extent)));
      }
      for (int k = 0; k < structure.getNumSubfields(); ++k) {
        const ISO8211::Subfield& subfield = structure.getSubfield(k);
        writer.createSubfield(wide(subfield.getLabel()), wide(subfield.getFormatString()));
      }
    }
  }
}

// Turns a writer status into an exception. 1 is the only value taken as success.
void check(std::int32_t result, const ISO8211::ISO8211Writer& writer) {
  if (result != 1) {
    const std::u16string why = writer.getLastError();
    throw std::runtime_error("the copy was refused: " + std::string(why.begin(), why.end()));
  }
}

[[noreturn]] void fail(const std::string& what, const std::string& path) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

std::uint64_t copyThroughFacades(const std::string& from, const std::string& to) {
  ISO8211::Tamsel reader;
  if (reader.open(wide(from)) != 1) throw std::runtime_error("cannot open " + from);
  ISO8211::ISO8211Writer writer;
  defineFields(*reader.getDataDescriptiveRecord(), writer);
  if (writer.create(wide(to)) != 1) throw std::runtime_error("cannot create " + to);
  while (reader.getRecord()) {
    writer.addRecord();
    while (reader.getField()) {
      writer.addField(reader.getFieldName());
      const ISO8211::DataDescriptiveField* description = reader.getCurrentDescription();
      if (description != nullptr && description->getFieldControl().isElementary()) {
        writer.setFieldData(reader.getFieldData());
        continue;
      }
      while (reader.getSubField()) {
        const std::u16string& label = reader.getSubfieldName();
        // The kind picks getter and setter together, so a value leaves and enters in the same
        // form: b14 has type digit 1 and goes through getIntData and setIntSubfield.
        switch (kindOfFormat(reader.getFormatString())) {
          case Kind::Int:
            check(writer.setIntSubfield(label, 0, reader.getIntData()), writer);
            break;
          case Kind::Float:
            check(writer.setFloatSubfield(label, 0, reader.getFloatData()), writer);
            break;
          case Kind::Text:
            check(writer.setStringSubfield(label, 0, reader.getStringData()), writer);
            break;
          case Kind::WideText:
            check(writer.setStringSubfieldW(label, 0, reader.getStringDataW()), writer);
            break;
          case Kind::Bytes:
            check(writer.setBinarySubfield(label, 0, reader.getBinaryStringData()), writer);
            break;
          case Kind::Skip:
            // An empty format or an unlisted letter: the reader is moved on and the writer gets
            // nothing for this subfield.
            reader.skipSubfield();
            break;
        }
      }
    }
    check(writer.writeRecord(), writer);
  }
  // The record loop ends at the end of the file and on damage alike; the error text tells the two
  // apart.
  if (!reader.getLastError().empty()) throw std::runtime_error("damaged record in " + from);
  const std::uint64_t bytes = writer.getBytesWritten();
  writer.close();
  return bytes;
}

void copyLikeCp(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) fail("cannot open", from);
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    ::close(in);
    fail("cannot size", from);
  }
  ::unlink(to.c_str());
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    ::close(in);
    fail("cannot create", to);
  }
  // An empty file gives 0, so the loop is skipped and the new file stays empty.
  auto left = static_cast<std::uint64_t>(st.st_size);
  bool kernelCopy = true;
  std::vector<char> buffer;
  while (left > 0) {
    ssize_t n = -1;
    if (kernelCopy) {
      // Null offsets make the kernel use and advance both descriptors' own positions, so read and
      // write can take over where it stopped.
      n = ::copy_file_range(in, nullptr, out, nullptr, left, 0);
      // These errors mean that the kernel cannot do this kind of copy here. The loop starts again
      // with `left` unchanged and a buffer of 128 KiB; other errors end the copy below.
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        kernelCopy = false;
        buffer.resize(1 << 17);
        continue;
      }
    } else {
      n = ::read(in, buffer.data(), buffer.size());
      // write may take less than it is offered, so the rest of the block is offered again. A
      // failed write sets n to -1 to reach the common failure exit.
      for (ssize_t done = 0; n > 0 && done < n;) {
        const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
        if (w < 0) {
          n = -1;
          break;
        }
        done += w;
      }
    }
    // 0 while bytes are still due means that the file ended before its measured size.
    if (n <= 0) {
      ::close(in);
      ::close(out);
      fail(n == 0 ? "unexpected end of" : "cannot copy", from);
    }
    left -= static_cast<std::uint64_t>(n);
  }
  ::close(in);
  // close can report a delayed write error, so its result counts for the output.
  if (::close(out) != 0) fail("cannot close", to);
}

}  // namespace bench
