#include "CaptureCorpus.h"

#include <algorithm>
#include <cmath>

namespace {

// Common words of screens (menus, mail, code, the web), most frequent first; accented
// words sit among them at the ranks such words have in European text.
const char *const commonWords[] = {"the", "to", "and", "of", "a", "in", "is", "for", "on", "you", "with", "this",
    "that", "it", "file", "edit", "view", "window", "help", "new", "open", "save", "from", "by", "be", "are", "at",
    "as", "your", "all", "have", "more", "an", "was", "we", "will", "can", "not", "home", "page", "search", "about",
    "if", "my", "has", "but", "our", "one", "other", "do", "no", "time", "they", "he", "up", "may", "what", "which",
    "their", "news", "out", "use", "any", "there", "see", "only", "so", "his", "when", "contact", "here", "business",
    "who", "web", "also", "now", "get", "first", "am", "been", "would", "how", "were", "me", "services", "some",
    "these", "click", "its", "like", "service", "than", "find", "price", "date", "back", "top", "people", "had", "list",
    "name", "just", "over", "state", "year", "day", "into", "email", "two", "health", "world", "re", "next", "used",
    "go", "work", "last", "most", "products", "music", "buy", "data", "make", "them", "should", "product", "system",
    "post", "city", "add", "policy", "number", "such", "please", "available", "copyright", "support", "message",
    "after", "best", "software", "then", "jan", "good", "video", "well", "where", "info", "rights", "public", "books",
    "high", "school", "through", "each", "links", "she", "review", "years", "order", "very", "privacy", "book", "items",
    "company", "read", "group", "need", "many", "user", "said", "de", "does", "set", "under", "general", "research",
    "university", "january", "mail", "full", "map", "reviews", "program", "life", "know", "games", "way", "days",
    "management", "part", "could", "great", "united", "hotel", "real", "item", "international", "center", "ebay",
    "must", "store", "travel", "comments", "made", "development", "report", "off", "member", "details", "line", "terms",
    "before", "hotels", "did", "send", "right", "type", "because", "local", "those", "using", "results", "office",
    "education", "national", "car", "design", "take", "posted", "internet", "address", "community", "within", "states",
    "area", "want", "phone", "shipping", "reserved", "subject", "between", "forum", "family", "long", "based", "code",
    "show", "even", "black", "check", "special", "prices", "website", "index", "being", "women", "much", "sign", "file",
    "link", "café", "résumé", "naïve", "über", "straße", "façade", "déjà", "señor", "año", "crème", "brûlée", "fiancé",
    "Zürich", "München", "São", "Ångström", "smörgåsbord", "jalapeño", "piñata", "Ærø", "Łódź", "Dvořák", "Reykjavík",
    "coöperate", "entrée", "rôle", "protégé", "Málaga", "Göteborg", "Kraków", "Citroën"};

const char *const syllables[] = {"ka", "lo", "mi", "re", "tan", "vel", "sor", "pi", "gu", "den", "bra", "shi", "nor",
    "qua", "fe", "li", "mon", "tar", "ex", "ul", "sta", "ri", "co", "ven"};

} // namespace

CaptureCorpus::CaptureCorpus(int linesPerCapture, quint64 randomStart)
    : m_linesPerCapture(linesPerCapture)
    , m_random(randomStart)
{
    for (const char *word : commonWords)
        m_words << QString::fromUtf8(word);
    // A long tail of invented words, as names, identifiers and jargon make on screens.
    std::uniform_int_distribution<int> syllableCount(2, 4);
    std::uniform_int_distribution<int> syllable(0, int(std::size(syllables)) - 1);
    while (m_words.size() < 30000) {
        QString word;
        for (int n = syllableCount(m_random); n > 0; --n)
            word += QLatin1String(syllables[syllable(m_random)]);
        m_words << word;
    }
    double total = 0;
    for (qsizetype rank = 1; rank <= m_words.size(); ++rank) {
        total += 1.0 / std::pow(double(rank), 1.05);
        m_cumulative.push_back(total);
    }
    for (double &value : m_cumulative)
        value /= total;
}

const QString &CaptureCorpus::pickWord()
{
    const double u = std::uniform_real_distribution<double>(0.0, 1.0)(m_random);
    const auto at = std::lower_bound(m_cumulative.begin(), m_cumulative.end(), u);
    return m_words[qMin<qsizetype>(at - m_cumulative.begin(), m_words.size() - 1)];
}

QString CaptureCorpus::makeLine()
{
    const int wordCount = std::uniform_int_distribution<int>(1, 7)(m_random);
    QStringList words;
    for (int i = 0; i < wordCount; ++i) {
        QString word = pickWord();
        if (i == 0 && std::uniform_int_distribution<int>(0, 2)(m_random) == 0)
            word[0] = word[0].toUpper();
        words << word;
    }
    if (std::uniform_int_distribution<int>(0, 9)(m_random) == 0)
        words << QString::number(std::uniform_int_distribution<int>(0, 9999)(m_random));
    return words.join(QLatin1Char(' '));
}

QStringList CaptureCorpus::nextCapture()
{
    ++m_captures;
    // Most of the screen stays from one capture to the next; a quarter changes.
    if (m_screen.size() != m_linesPerCapture) {
        m_screen.clear();
        for (int i = 0; i < m_linesPerCapture; ++i)
            m_screen << makeLine();
    } else {
        std::uniform_int_distribution<int> line(0, m_linesPerCapture - 1);
        for (int i = 0; i < m_linesPerCapture / 4; ++i)
            m_screen[line(m_random)] = makeLine();
    }
    QStringList lines = m_screen;
    if (m_captures % rareEvery == rareEvery / 2 && !lines.isEmpty())
        lines[0] = QStringLiteral("Quarterly %1 report").arg(QLatin1String(rareWord));
    return lines;
}
