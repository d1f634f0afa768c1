// The upload tables.
#include "upload_texts.h"

#include "date_words.h"
#include "status_texts.h"

#include "index/upload_progress.h"
#include "services/bidi_text.h"
#include "services/grouped_number.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>
#include <QVariantList>

namespace tolm::UploadTexts {

namespace {
// Turns upload records and their progress into translated text, symbol and colour names, and one
// map for the views. list() is the widest path: it derives rows from the records, trims them if
// asked, and runs each row through status(), symbol() and color(), while activity() words a
// headline taken from the same records. The variants are visited with one lambda per alternative,
// so an alternative without a matching lambda fails to compile. Nothing is kept between calls.
class UploadTexts {
    Q_DECLARE_TR_FUNCTIONS(UploadTexts)
};
// Must match the class name above and the literal in each QT_TRANSLATE_N_NOOP: lupdate files the
// strings under that literal, and a lookup under another context finds no translation.
constexpr const char *context = "UploadTexts";

// Inherits from every lambda and pulls their call operators into one overload set, so std::visit
// picks by argument type. Without the using line the call would be ambiguous between the bases.
template <typename... F> struct Overloaded : F... {
    using F::operator()...;
};
// Lets Overloaded{...} deduce its bases from the lambdas, whose types cannot be written out.
template <typename... F> Overloaded(F...) -> Overloaded<F...>;
} // namespace

QString activity(const UploadActivity &value)
{
    return std::visit(
        Overloaded{
            [](const UploadActivity::One &one) {
                // With no total there is nothing to count against, so only the label is shown.
                // With 1 of 3 files done the text ends in "(1/3)". That call passes all three
                // strings to one arg(), which substitutes them in a single pass, so a label
                // containing "%2" stays as it is.
                if (one.filesTotal <= 0)
                    return UploadTexts::tr("Uploading to %1").arg(bidi::isolated(QString::fromStdString(one.label)));
                // Isolated: the counts after a right-to-left name would join it.
                return regrouping(UploadTexts::tr("Uploading to %1 (%2/%3)")
                                      .arg(bidi::isolated(QString::fromStdString(one.label)),
                                           QLocale().toString(qlonglong(one.filesDone)),
                                           QLocale().toString(qlonglong(one.filesTotal))),
                                  one.filesDone, one.filesTotal);
            },
            [](const UploadActivity::Many &many) {
                return StatusTexts::counted(context, QT_TRANSLATE_N_NOOP("UploadTexts", "Uploading to %Ln destination"),
                                            QT_TRANSLATE_N_NOOP("UploadTexts", "Uploading to %Ln destinations"),
                                            many.destinations);
            },
            [](const UploadActivity::Starting &) { return UploadTexts::tr("Uploading to your destinations…"); },
        },
        value.value);
}

QString failureReason(UploadFailure failure)
{
    // There is no default case, so compilers that check enum switches can warn when an enumerator
    // is added.
    switch (failure) {
    case UploadFailure::unavailable: return UploadTexts::tr("the destination isn’t available");
    case UploadFailure::encryption: return UploadTexts::tr("its encryption keys couldn’t be used");
    case UploadFailure::other: return UploadTexts::tr("the upload didn’t finish");
    }
    // Reached only by a value outside the listed cases; it gets the same general wording as other.
    return UploadTexts::tr("the upload didn’t finish");
}

QString status(const DestinationProgress &line)
{
    return std::visit(
        Overloaded{
            [](const DestinationProgress::Uploading &up) {
                // The file and byte parts are independent: each joins only if its total is above
                // zero, and the separator appears only when both are there.
                QStringList parts;
                // The total chooses the plural form, not the number done: 1 of 5 files uses the
                // plural. %1 is still open after counted() and takes filesDone.
                if (up.filesTotal > 0)
                    parts << regrouping(StatusTexts::counted(context,
                                                             QT_TRANSLATE_N_NOOP("UploadTexts", "%1 of %Ln file"),
                                                             QT_TRANSLATE_N_NOOP("UploadTexts", "%1 of %Ln files"),
                                                             up.filesTotal)
                                            .arg(QLocale().toString(qlonglong(up.filesDone))),
                                        up.filesDone, up.filesTotal);
                if (up.bytesTotal > 0)
                    parts << UploadTexts::tr("%1 of %2").arg(DateWords::bytes(up.bytesDone),
                                                              DateWords::bytes(up.bytesTotal));
                // Neither total is known yet, so a plain word stands in for an empty status.
                if (parts.isEmpty())
                    return UploadTexts::tr("Uploading…");
                return parts.join(QStringLiteral(" · "));
            },
            [](const DestinationProgress::Partial &partial) {
                return regrouping(StatusTexts::counted(context, QT_TRANSLATE_N_NOOP("UploadTexts", "%Ln file didn’t upload"),
                                                       QT_TRANSLATE_N_NOOP("UploadTexts", "%Ln files didn’t upload"),
                                                       partial.failed),
                                  partial.failed);
            },
            [](const DestinationProgress::Failed &failed) {
                return UploadTexts::tr("Failed: %1").arg(failureReason(failed.failure));
            },
            [](const DestinationProgress::Waiting &) {
                //: An upload to a destination whose turn has not come
                return UploadTexts::tr("Waiting");
            },
            [](const DestinationProgress::Done &) { return UploadTexts::tr("Done"); },
            [](const DestinationProgress::Stopped &) { return UploadTexts::tr("Upload stopped"); },
            [](const DestinationProgress::TurnedOff &) { return UploadTexts::tr("Turned off: nothing sent"); },
        },
        line.phase);
}

namespace {
// Holds bare pointers and owns nothing, so fill it only with string literals, which live as long
// as the program.
struct Look {
    const char *symbol;
    const char *color;
};
// Chooses symbol and colour together, so a phase is changed in one place and the two accessors
// below cannot disagree about it.
Look look(const DestinationProgress &line)
{
    return std::visit(Overloaded{
                          [](const DestinationProgress::Uploading &) { return Look{"arrow.up.circle", "accent"}; },
                          [](const DestinationProgress::Partial &) {
                              return Look{"exclamationmark.circle.fill", "orange"};
                          },
                          [](const DestinationProgress::Failed &) { return Look{"xmark.circle.fill", "red"}; },
                          [](const DestinationProgress::Waiting &) { return Look{"clock", "secondary"}; },
                          [](const DestinationProgress::Done &) { return Look{"checkmark.circle.fill", "green"}; },
                          [](const DestinationProgress::Stopped &) { return Look{"pause.circle", "secondary"}; },
                          [](const DestinationProgress::TurnedOff &) { return Look{"minus.circle", "secondary"}; },
                      },
                      line.phase);
}
} // namespace

QString symbol(const DestinationProgress &line) { return QLatin1String(look(line).symbol); }
QString color(const DestinationProgress &line) { return QLatin1String(look(line).color); }

QVariantMap list(const std::vector<RunSinkRecord> &uploads, bool compact)
{
    std::vector<DestinationProgress> rows = DestinationProgress::list(uploads);
    std::size_t more = 0;
    // Without compact every row stays and more remains 0. Moving shown out of kept does not touch
    // kept.more, which is read afterwards.
    if (compact) {
        DestinationProgress::Compact kept = DestinationProgress::compact(rows, 2);
        rows = std::move(kept.shown);
        more = kept.more;
    }
    QVariantList lines;
    for (const DestinationProgress &row : rows) {
        // Tests whether a value is present, not its size: a fraction of 0.0 is passed on as 0.0,
        // and only a missing one becomes -1.0. In the same map, every kind other than "local" gets
        // the cloud symbol.
        const auto fraction = row.fraction();
        lines << QVariantMap{
            {QStringLiteral("sinkId"), QVariant::fromValue(row.sinkID)},
            {QStringLiteral("label"), QString::fromStdString(row.label)},
            {QStringLiteral("kindSymbol"), row.kind == "local" ? QStringLiteral("externaldrive") : QStringLiteral("cloud")},
            {QStringLiteral("status"), status(row)},
            {QStringLiteral("symbol"), symbol(row)},
            {QStringLiteral("color"), color(row)},
            {QStringLiteral("uploading"), std::holds_alternative<DestinationProgress::Uploading>(row.phase)},
            {QStringLiteral("fraction"), fraction ? *fraction : -1.0}};
    }
    // Taken from the full records rather than the trimmed rows, so the headline is the same in
    // compact form.
    const auto live = UploadActivity::of(uploads);
    return {{QStringLiteral("headline"), live ? activity(*live) : QString()},
            {QStringLiteral("lines"), lines},
            {QStringLiteral("more"), static_cast<int>(more)}};
}

} // namespace tolm::UploadTexts
