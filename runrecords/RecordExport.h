#pragma once

#include "runrecords/RunRecord.h"

#include <QString>

// The first line of a CSV export: the column names.
[[nodiscard]] QString CsvHeader();
// One record as a CSV line (RFC 4180 quoting, no line end). The files sent are one column:
// "instruction sha256 path" for each, separated by "; ".
[[nodiscard]] QString CsvLine(const TRunRecord& record);
// One record as one line of JSON (no line end).
[[nodiscard]] QString JsonLine(const TRunRecord& record);
// One record in full, a "name: value" line for each field and one for each file.
[[nodiscard]] QString RecordText(const TRunRecord& record);
