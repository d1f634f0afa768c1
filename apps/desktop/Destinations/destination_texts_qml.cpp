// The destination texts for QML.
#include "destination_texts_qml.h"

#include "destination_texts.h"


namespace tolm {

QString DestinationTexts::problemTitle(int problem)
{
    return destinationtexts::problemTitle(static_cast<SetupProblem::Case>(problem));
}

QString DestinationTexts::problemAdvice(int problem)
{
    return destinationtexts::problemAdvice(static_cast<SetupProblem::Case>(problem));
}

bool DestinationTexts::showsDetail(int problem)
{
    return SetupProblem(static_cast<SetupProblem::Case>(problem)).showsDetail();
}

} // namespace tolm

#include "moc_destination_texts_qml.cpp"
