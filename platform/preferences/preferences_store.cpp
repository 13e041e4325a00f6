#include "platform/preferences/preferences_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QLoggingCategory>
#include <algorithm>
#include <cmath>

#include "platform/system/app_folders.h"
#include "platform/system/private_file.h"

namespace solv::preferences {

namespace {

Q_LOGGING_CATEGORY(lcPreferences, "solv.preferences")

constexpr const char* kFileName = "shared_preferences.json";

// Qt's JSON model folds 2.0 into the integer 2 (and -0.0 into 0), so numbers are classified from their
// text: the file keeps integers and doubles apart. This walks the members of a top-level object that
// QJsonDocument has already accepted, yielding each key and value as raw JSON text.
class MemberScanner {
public:
    explicit MemberScanner(const QByteArray& text) : m_text(text) {}

    bool begin() {
        skipSpace();
        if (!take('{')) return false;
        skipSpace();
        m_done = take('}');
        return true;
    }

    // False at the end of the object or on text it does not understand.
    bool next(QByteArray* key, QByteArray* value) {
        if (m_done) return false;
        const qsizetype keyStart = m_pos;
        if (!skipString()) return false;
        *key = m_text.mid(keyStart, m_pos - keyStart);
        skipSpace();
        if (!take(':')) return false;
        skipSpace();
        const qsizetype valueStart = m_pos;
        if (!skipValue()) return false;
        *value = m_text.mid(valueStart, m_pos - valueStart);
        skipSpace();
        if (take(',')) {
            skipSpace();
        } else if (take('}')) {
            m_done = true;
        } else {
            return false;
        }
        return true;
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    char peek() const { return m_text.at(m_pos); }
    bool take(char c) {
        if (atEnd() || peek() != c) return false;
        ++m_pos;
        return true;
    }
    void skipSpace() {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++m_pos;
    }
    bool skipString() {
        if (!take('"')) return false;
        while (!atEnd()) {
            const char c = m_text.at(m_pos++);
            if (c == '\\') {
                ++m_pos;
            } else if (c == '"') {
                return true;
            }
        }
        return false;
    }
    bool skipValue() {
        if (atEnd()) return false;
        if (peek() == '"') return skipString();
        if (peek() == '{' || peek() == '[') {
            int depth = 0;
            while (!atEnd()) {
                const char c = peek();
                if (c == '"') {
                    if (!skipString()) return false;
                    continue;
                }
                ++m_pos;
                if (c == '{' || c == '[') ++depth;
                if (c == '}' || c == ']') --depth;
                if (depth == 0) return true;
            }
            return false;
        }
        const qsizetype start = m_pos;
        while (!atEnd() && !QByteArrayView(",}] \t\r\n").contains(peek())) ++m_pos;
        return m_pos > start;
    }

    const QByteArray& m_text;
    qsizetype m_pos = 0;
    bool m_done = false;
};

QJsonValue parseValue(const QByteArray& raw) {
    return QJsonDocument::fromJson("[" + raw + "]").array().at(0);
}

// The single element of a compact one-element array, as JSON text.
QByteArray toJsonText(const QJsonValue& value) {
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray doubleText(double value) {
    if (value == 0 && std::signbit(value)) return "-0.0";  // QByteArray::number drops the sign
    QByteArray text = QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains('.') && !text.contains('e')) text += ".0";
    return text;
}

}  // namespace

QString PreferencesStore::defaultFilePath() {
    return QDir(system::applicationSupportDirectory()).filePath(kFileName);
}

PreferencesStore::PreferencesStore(QString filePath) : m_filePath(std::move(filePath)) {
    reload();
}

bool PreferencesStore::containsKey(const QString& key) const {
    return m_values.contains(key);
}

QStringList PreferencesStore::keys() const {
    return m_values.keys();
}

template <typename T>
std::optional<T> PreferencesStore::get(const QString& key) const {
    const auto it = m_values.constFind(key);
    if (it == m_values.cend()) return std::nullopt;
    if (const T* value = std::get_if<T>(&it.value())) return *value;
    return std::nullopt;
}

std::optional<bool> PreferencesStore::getBool(const QString& key) const {
    return get<bool>(key);
}
std::optional<qint64> PreferencesStore::getInt(const QString& key) const {
    return get<qint64>(key);
}
std::optional<double> PreferencesStore::getDouble(const QString& key) const {
    return get<double>(key);
}
std::optional<QString> PreferencesStore::getString(const QString& key) const {
    return get<QString>(key);
}
std::optional<QStringList> PreferencesStore::getStringList(const QString& key) const {
    return get<QStringList>(key);
}

bool PreferencesStore::setBool(const QString& key, bool value) {
    return put(key, value);
}
bool PreferencesStore::setInt(const QString& key, qint64 value) {
    return put(key, value);
}
bool PreferencesStore::setDouble(const QString& key, double value) {
    if (!std::isfinite(value)) return false;
    return put(key, value);
}
bool PreferencesStore::setString(const QString& key, const QString& value) {
    return put(key, value);
}
bool PreferencesStore::setStringList(const QString& key, const QStringList& value) {
    return put(key, value);
}

bool PreferencesStore::remove(const QString& key) {
    if (!m_values.contains(key)) return !m_unreadable;
    Map next = m_values;
    next.remove(key);
    return commit(std::move(next));
}

bool PreferencesStore::clear() {
    return commit({});
}

bool PreferencesStore::put(const QString& key, Value value) {
    Map next = m_values;
    next.insert(key, std::move(value));
    return commit(std::move(next));
}

bool PreferencesStore::commit(Map next) {
    if (m_unreadable) return false;
    if (m_corruptInPlace && !moveCorruptFileAside()) return false;
    if (!writeFile(next)) return false;
    m_values = std::move(next);
    return true;
}

bool PreferencesStore::writeFile(const Map& map) {
    QByteArray text = "{";
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        text += it == map.cbegin() ? "\n  " : ",\n  ";
        text += toJsonText(it.key());
        text += ": ";
        std::visit(
            [&text](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, bool>) {
                    text += value ? "true" : "false";
                } else if constexpr (std::is_same_v<T, qint64>) {
                    text += QByteArray::number(value);
                } else if constexpr (std::is_same_v<T, double>) {
                    text += doubleText(value);
                } else if constexpr (std::is_same_v<T, QString>) {
                    text += toJsonText(value);
                } else if constexpr (std::is_same_v<T, QStringList>) {
                    text += QJsonDocument(QJsonArray::fromStringList(value)).toJson(QJsonDocument::Compact);
                } else {
                    text += value.text;
                }
            },
            it.value());
    }
    text += map.isEmpty() ? "}\n" : "\n}\n";

    QString error;
    if (!system::writePrivateFile(m_filePath, text, &error)) {
        qCWarning(lcPreferences) << "cannot write" << m_filePath << error;
        return false;
    }
    return true;
}

bool PreferencesStore::reload() {
    m_values.clear();
    m_unreadable = false;
    m_corruptInPlace = false;

    QFile file(m_filePath);
    if (!file.exists()) return true;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcPreferences) << "cannot read" << m_filePath << file.errorString();
        m_unreadable = true;
        return false;
    }
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        qCWarning(lcPreferences) << "cannot read" << m_filePath << file.errorString();
        m_unreadable = true;
        return false;
    }
    file.close();
    if (text.trimmed().isEmpty()) return true;

    Map values;
    bool valid = QJsonDocument::fromJson(text).isObject();
    MemberScanner scanner(text);
    valid = valid && scanner.begin();
    QByteArray rawKey;
    QByteArray raw;
    while (valid && scanner.next(&rawKey, &raw)) {
        const QString key = parseValue(rawKey).toString();
        const QJsonValue value = parseValue(raw);
        if (value.isBool()) {
            values.insert(key, value.toBool());
        } else if (value.isDouble()) {
            bool ok = false;
            const bool integral = !raw.contains('.') && !raw.contains('e') && !raw.contains('E');
            const qint64 integer = integral ? raw.toLongLong(&ok) : 0;
            if (ok) {
                values.insert(key, integer);
            } else {
                values.insert(key, raw.toDouble());
            }
        } else if (value.isString()) {
            values.insert(key, value.toString());
        } else if (const QJsonArray array = value.toArray();
                   value.isArray() && std::all_of(array.begin(), array.end(), [](const QJsonValue& element) {
                       return element.isString();
                   })) {
            QStringList list;
            for (const QJsonValue& element : array) list.append(element.toString());
            values.insert(key, list);
        } else {
            values.insert(key, RawJson{raw});
        }
    }
    if (!valid) {
        m_corruptInPlace = true;
        qCWarning(lcPreferences) << "cannot parse" << m_filePath << "- starting empty";
        moveCorruptFileAside();
        return false;
    }
    m_values = std::move(values);
    return true;
}

bool PreferencesStore::moveCorruptFileAside() {
    // Never overwrite an earlier copy: it may be the only one of someone's data.
    const QString base = m_filePath + ".corrupt-" +
                         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString target = attempt == 0 ? base : base + '-' + QString::number(attempt);
        if (QFileInfo::exists(target)) continue;
        QFile file(m_filePath);
        if (file.rename(target)) {
            m_corruptInPlace = false;
            return true;
        }
        if (QFileInfo::exists(target)) continue;
        qCWarning(lcPreferences) << "cannot move aside" << m_filePath << file.errorString();
        return false;
    }
    return false;
}

}  // namespace solv::preferences
