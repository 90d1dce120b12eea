#pragma once

#include "runrecords/RecordStore.h"

#include <QString>
#include <QStringList>

#include <optional>

enum class TRecordsCommand { rcList, rcShow, rcCsv, rcJsonLines };

struct TRecordsOptions {
    QString Store;
    TRecordsCommand Command = TRecordsCommand::rcList;
    TRecordFilter Filter;
};

// STORE [list | show RUN_ID | export csv | export jsonl] [--device=ID] [--product=NAME]
// [--result=OUTCOME] [--from=YYYY-MM-DD] [--to=YYYY-MM-DD]. Nullopt with the reason in `error`.
[[nodiscard]] std::optional<TRecordsOptions> ParseRecordsOptions(const QStringList& arguments, QString& error);

[[nodiscard]] QString RecordsUsage();
