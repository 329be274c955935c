#include "Batch.h"

#include <stdexcept>
#include <vector>

#include "iso8211/description/DataDescriptiveField.h"
#include "iso8211/description/DataDescriptiveRecord.h"
#include "iso8211/facade/BatchDecoder.h"
#include "iso8211/facade/Tamsel.h"

namespace bench {

using ISO8211::BatchDecoder;

BatchResult walkBatch(const std::string& path) {
  ISO8211::Tamsel reader;
  if (reader.open(std::u16string(path.begin(), path.end())) != 1)
    throw std::runtime_error("cannot open " + path);
  std::vector<std::string> tags;
  const ISO8211::DataDescriptiveRecord* ddr = reader.getDataDescriptiveRecord();
  for (int i = 0; ddr != nullptr && i < ddr->getNumDescriptions(); ++i)
    tags.emplace_back(ddr->getDescription(i).getTag());
  // The caller's columns, reused from run to run as a program decoding file after file
  // reuses them: their buffers are allocated by the first run.
  static std::vector<BatchDecoder::Columns> columns;
  for (BatchDecoder::Columns& c : columns)
    c.clearValues();
  if (!BatchDecoder::decodeFile(reader, tags, columns))
    throw std::runtime_error("damaged record in " + path);
  // The columns hold every value; the checksum takes their sizes and their last values, so
  // that the run times the decoding rather than a second pass over its output.
  BatchResult result;
  for (const BatchDecoder::Columns& c : columns) {
    result.rows += c.numRows();
    for (const BatchDecoder::Column& column : c.columns) {
      std::uint64_t last = 0;
      if (!column.integers.empty()) last = static_cast<std::uint64_t>(column.integers.back());
      if (!column.reals.empty()) last = static_cast<std::uint64_t>(column.reals.back());
      if (!column.bytes.empty()) last = column.bytes.back().size;
      result.values += column.integers.size() + column.reals.size() + column.bytes.size();
      result.checksum = result.checksum * 31 + last + result.values;
    }
  }
  return result;
}

}  // namespace bench
