/*
 * Turns the updater-records command line into options. Arguments starting with "--" are filters
 * written into the record filter, the first other word names the store, and the remaining words
 * pick the command. Filter values are checked as they are read, and the first bad argument ends
 * parsing with its reason in the error text. A filter given twice keeps its last value, and
 * filters may stand before, between or after the words.
 */
#include "tools/updater-records/Options.h"

#include <QDate>

#include <map>

namespace {

bool IsDate(const QString& text)
{
    // The length check requires the full ten-character form, such as 2024-03-09; an impossible day
    // such as 2024-02-30 fails the parse itself.
    return QDate::fromString(text, Qt::ISODate).isValid() && text.size() == 10;
}

// "--name=value" into the filter; false with the reason when it is no filter or a bad value.
bool TakeFilter(const QString& argument, TRecordFilter& filter, QString& error)
{
    const std::map<QString, QString*> fields{
        {"--device", &filter.DeviceId}, {"--product", &filter.Product}, {"--result", &filter.Outcome},
        {"--from", &filter.From},       {"--to", &filter.To},
    };
    const auto equals = argument.indexOf('=');
    // Without an '=' the index is -1 and left() returns the whole argument, so "--device" alone
    // can still match a name; the test below rejects it.
    const auto field = fields.find(argument.left(equals));
    if (equals < 0 || field == fields.end()) {
        error = "unknown option " + argument;
        return false;
    }
    *field->second = argument.mid(equals + 1);
    if ((field->first == "--from" || field->first == "--to") && !IsDate(*field->second)) {
        error = field->first + " takes a date YYYY-MM-DD, not \"" + *field->second + "\"";
        return false;
    }
    const QStringList outcomes{"completed", "failed", "stopped", "signal"};
    // Outcome names are matched exactly and case-sensitively, so "Failed" is refused.
    if (field->first == "--result" && !outcomes.contains(*field->second)) {
        error = "--result takes one of " + outcomes.join(", ");
        return false;
    }
    return true;
}

bool TakeCommand(const QStringList& words, TRecordsOptions& options, QString& error)
{
    // No words after the store, or just "list", both mean the list command.
    if (words.isEmpty() || words == QStringList{"list"}) {
        options.Command = TRecordsCommand::rcList;
    } else if (words.size() == 2 && words[0] == "show") {
        options.Command = TRecordsCommand::rcShow;
        // The run id goes into the filter, so the store returns only that run; "show" with no id
        // or with extra words is an unknown command.
        options.Filter.RunId = words[1];
    } else if (words == QStringList{"export", "csv"}) {
        options.Command = TRecordsCommand::rcCsv;
    } else if (words == QStringList{"export", "jsonl"}) {
        options.Command = TRecordsCommand::rcJsonLines;
    } else {
        error = "unknown command \"" + words.join(' ') + "\"";
        return false;
    }
    return true;
}

}  // namespace

std::optional<TRecordsOptions> ParseRecordsOptions(const QStringList& arguments, QString& error)
{
    TRecordsOptions options;
    QStringList words;
    for (const QString& argument : arguments) {
        if (!argument.startsWith("--")) {
            words << argument;
        } else if (!TakeFilter(argument, options.Filter, error)) {
            return std::nullopt;
        }
    }
    if (words.isEmpty()) {
        error = "no record store named";
        return std::nullopt;
    }
    // Example: "runs.db export csv --product=X" gives the store runs.db and the words export, csv.
    options.Store = words.takeFirst();
    if (!TakeCommand(words, options, error)) {
        return std::nullopt;
    }
    return options;
}

QString RecordsUsage()
{
    return "Usage: updater-records STORE [list | show RUN_ID | export csv | export jsonl]\n"
           "                       [--device=ID] [--product=NAME] [--result=OUTCOME]\n"
           "                       [--from=YYYY-MM-DD] [--to=YYYY-MM-DD]\n"
           "\n"
           "  STORE    an SQLite file, or postgresql://user@host:port/database\n"
           "           (?host=/folder for a Unix socket)\n"
           "  list     one line per run: run id, start, device ID, product, result (default)\n"
           "  show     one run in full, with each file sent and its SHA-256\n"
           "  export   every matching run as CSV (with a header line) or JSON lines\n"
           "  OUTCOME  completed, failed, stopped or signal\n"
           "\n"
           "Exit status: 0 done, 1 no such run (show), 2 bad command line, 3 store not readable.\n";
}
