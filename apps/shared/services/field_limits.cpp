// Lengths of typed fields.
#include "services/field_limits.h"

#include <QUrl>

namespace tolm::FieldLimits {

qsizetype octets(const QString &text)
{
    return text.toUtf8().size();
}

bool hostFits(const QString &host)
{
    if (host.startsWith(u'[') && host.endsWith(u']'))
        return octets(host) <= hostName;
    // Unicode names go on the wire in their ASCII form; a name that has none
    // is judged as typed.
    const QByteArray ace = QUrl::toAce(host);
    const QByteArray name = ace.isEmpty() ? host.toUtf8() : ace;
    if (name.size() > hostName)
        return false;
    for (const QByteArray &label : name.split('.')) {
        if (label.size() > hostLabel)
            return false;
    }
    return true;
}

} // namespace tolm::FieldLimits
