// updater-records: lists, shows and exports the run records the updater left in a store.

#include "runrecords/RecordExport.h"
#include "runrecords/RecordStore.h"
#include "runrecords/RecordWriter.h"
#include "tools/ProgramVersion.h"
#include "tools/updater-records/Options.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <iostream>

namespace {

// These exit statuses match the ones listed in the usage text; success returns 0 directly.
constexpr int ExitNotFound = 1;
constexpr int ExitBadCommandLine = 2;
constexpr int ExitStoreUnreadable = 3;

void Print(const QString& text)
{
    std::cout << text.toStdString();
}

QString ListLine(const TRunRecord& record)
{
    // Fields are separated by two spaces, except the product and its version, which share one
    // space so they read as one column.
    return record.RunId + "  " + record.StartTime + "  " + record.DeviceId + "  " + record.Product + " "
        + record.ProductVersion + "  " + record.Outcome + "  " + record.Result + "\n";
}

int Output(const TRecordsOptions& options, const std::vector<TRunRecord>& records)
{
    switch (options.Command) {
    case TRecordsCommand::rcList:
        for (const TRunRecord& record : records) {
            Print(ListLine(record));
        }
        break;
    case TRecordsCommand::rcShow:
        if (records.empty()) {
            std::cerr << "updater-records: no run " << options.Filter.RunId.toStdString() << std::endl;
            return ExitNotFound;
        }
        // Only the first match is printed, since the filter already holds the run id.
        Print(RecordText(records.front()));
        break;
    case TRecordsCommand::rcCsv:
        // CSV lines end in CR LF, as the CSV format has it; JSON lines below end in a bare LF.
        Print(CsvHeader() + "\r\n");
        for (const TRunRecord& record : records) {
            Print(CsvLine(record) + "\r\n");
        }
        break;
    case TRecordsCommand::rcJsonLines:
        for (const TRunRecord& record : records) {
            Print(JsonLine(record) + "\n");
        }
        break;
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    // The version is answered before Qt reads the arguments, so no application object is needed
    // for it.
    if (AnswerVersion(argc, argv, "updater-records"))
        return 0;
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    // Help is looked for anywhere on the line before parsing, so it wins even over otherwise bad
    // arguments.
    if (arguments.contains("--help")) {
        Print(RecordsUsage());
        return 0;
    }
    QString error;
    const auto options = ParseRecordsOptions(arguments, error);
    if (!options) {
        std::cerr << "updater-records: " << error.toStdString() << "\n" << RecordsUsage().toStdString();
        return ExitBadCommandLine;
    }
    // Every error about the store names it in this display form rather than as the raw argument.
    const QString shown = TRecordWriter::DisplayTarget(options->Store);
    // Reading must not make a store: a mistyped file name would look like an empty one.
    if (!TRecordStore::IsPostgres(options->Store) && !QFileInfo(options->Store).isFile()) {
        std::cerr << "updater-records: " << shown.toStdString() << ": no such file" << std::endl;
        return ExitStoreUnreadable;
    }
    TRecordStore store(options->Store);
    std::optional<std::vector<TRunRecord>> records;
    // A failed Open leaves records empty, so an open failure and a failed search end in the same
    // message and exit status, with the reason in error.
    if (store.Open(error)) {
        records = store.Find(options->Filter, error);
    }
    if (!records) {
        std::cerr << "updater-records: " << shown.toStdString() << ": " << error.toStdString() << std::endl;
        return ExitStoreUnreadable;
    }
    return Output(*options, *records);
}
