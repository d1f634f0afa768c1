// The destination texts for QML.
#include "destination_texts_qml.h"

#include "setup_problem_text.h"


namespace tolm {

// Hands the problem number from QML unchanged to ProblemTexts, which chooses the words, so these
// static methods keep no state or texts themselves.
QString DestinationTexts::problemTitle(int problem)
{
    return ProblemTexts::title(problem);
}

QString DestinationTexts::problemAdvice(int problem)
{
    return ProblemTexts::advice(problem);
}

bool DestinationTexts::showsDetail(int problem)
{
    return ProblemTexts::showsDetail(problem);
}

} // namespace tolm

#include "moc_destination_texts_qml.cpp"
