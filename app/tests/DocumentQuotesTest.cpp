// The documents quote the screen as the screen reads. What counts as a quotation: every text in
// straight double quotes in README.md and docs/*.md, outside code (indented and fenced blocks,
// `code spans`). Each is found either among the program's texts, the string literals of its
// sources (a format directive such as %s stands for any text, and so does an ellipsis "…" in the
// quotation, which marks text left out; an error's code in parentheses reads as the program
// appends it to the error's text), or, for a name (a token's label, a store, a profile), in what
// gives the name: the demo's set-up and stand-ins (scripts/, sim/) or the document's own code; a
// section is quoted by its heading. A text in quotes that is none of these, another tool's
// output say, goes in a code span instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/MessageHelpers.h"
#include "testing/TempRoots.h"

namespace {

namespace fs = std::filesystem;

const std::string kSource = KESTROVA_SOURCE_DIR;

// A text with each run of white space (line breaks too) as one blank.
std::string Spaced(const std::string& text)
{
    std::string spaced;
    for (const char c : text) {
        const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
        if (!blank)
            spaced += c;
        else if (!spaced.empty() && spaced.back() != ' ')
            spaced += ' ';
    }
    if (!spaced.empty() && spaced.back() == ' ')
        spaced.pop_back();
    return spaced;
}

struct Document {
    std::vector<std::string> quotes;
    std::string code;  // the document's code blocks and spans, where its examples name things
    std::vector<std::string> headings;
};

// The quotations of a Markdown text outside its code, and that code.
Document ReadDocument(const std::string& markdown)
{
    Document document;
    std::string prose;
    bool fenced = false;
    // An indented line is code after a blank line or another line of code.
    bool codeMayFollow = true;
    size_t start = 0;
    while (start < markdown.size()) {
        size_t end = markdown.find('\n', start);
        if (end == std::string::npos)
            end = markdown.size();
        const std::string line = markdown.substr(start, end - start);
        start = end + 1;
        if (line.rfind("```", 0) == 0) {
            fenced = !fenced;
            continue;
        }
        if (line.rfind('#', 0) == 0) {
            document.headings.push_back(Spaced(line.substr(line.find_first_not_of('#'))));
            continue;
        }
        const bool blank = line.find_first_not_of(' ') == std::string::npos;
        if (fenced || (!blank && line.rfind("    ", 0) == 0 && codeMayFollow)) {
            document.code += line + "\n";
            continue;
        }
        codeMayFollow = blank;
        prose += blank ? "\n\n" : line + "\n";
    }
    std::string text;
    for (size_t at = 0; at < prose.size(); ++at) {
        if (prose[at] != '`') {
            text += prose[at];
            continue;
        }
        const size_t close = prose.find('`', at + 1);
        if (close == std::string::npos)
            break;
        document.code += prose.substr(at + 1, close - at - 1) + "\n";
        at = close;
    }
    for (size_t open = text.find('"'); open != std::string::npos; open = text.find('"', open)) {
        const size_t close = text.find('"', open + 1);
        if (close == std::string::npos)
            break;
        document.quotes.push_back(Spaced(text.substr(open + 1, close - open - 1)));
        open = close + 1;
    }
    return document;
}

// The string literals of a C or C++ source, literals that follow each other joined as the
// compiler joins them, their escapes read.
std::vector<std::string> StringLiterals(const std::string& source)
{
    std::vector<std::string> literals;
    bool joining = false;
    size_t at = 0;
    while (at < source.size()) {
        const char c = source[at];
        if (source.compare(at, 2, "//") == 0) {
            at = source.find('\n', at);
            continue;
        }
        if (source.compare(at, 2, "/*") == 0) {
            at = source.find("*/", at);
            at = at == std::string::npos ? at : at + 2;
            continue;
        }
        if (c == '\'') {
            for (++at; at < source.size() && source[at] != '\''; ++at)
                at += source[at] == '\\' ? 1 : 0;
            ++at;
            joining = false;
            continue;
        }
        if (c == '"' && at > 0 && source[at - 1] == 'R') {
            const size_t open = source.find('(', at);
            const std::string close = ")" + source.substr(at + 1, open - at - 1) + "\"";
            const size_t end = source.find(close, open);
            literals.push_back(source.substr(open + 1, end - open - 1));
            at = end == std::string::npos ? end : end + close.size();
            joining = false;
            continue;
        }
        if (c == '"') {
            std::string literal;
            for (++at; at < source.size() && source[at] != '"'; ++at) {
                if (source[at] != '\\') {
                    literal += source[at];
                    continue;
                }
                const char escaped = source[++at];
                if (escaped == 'x') {
                    literal += static_cast<char>(std::strtol(source.substr(at + 1, 2).c_str(), nullptr, 16));
                    at += 2;
                } else {
                    // A line break or tab is white space, which a quotation spreads over its lines.
                    literal += std::strchr("ntr", escaped) ? ' ' : escaped;
                }
            }
            ++at;
            if (joining)
                literals.back() += literal;
            else
                literals.push_back(literal);
            joining = true;
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(c)))
            joining = false;
        ++at;
    }
    return literals;
}

// A text with the places that stand for any text marked as '\0': in the program's texts their
// format directives, in a quotation its ellipses.
std::string ProgramPattern(const std::string& literal)
{
    std::string pattern;
    for (size_t at = 0; at < literal.size(); ++at) {
        if (literal[at] != '%') {
            pattern += literal[at];
            continue;
        }
        size_t end = at + 1;
        while (end < literal.size() && std::strchr("-+ #0123456789.hlLzjt", literal[end]))
            ++end;
        if (end < literal.size() && literal[end] == '%' && end == at + 1) {
            pattern += '%';
        } else if (end < literal.size() && std::strchr("diouxXeEfgGcsp", literal[end])) {
            pattern += '\0';
        } else {
            pattern += literal[at];
            continue;
        }
        at = end;
    }
    return Spaced(pattern);
}

std::string QuotePattern(const std::string& quote)
{
    std::string pattern = quote;
    for (size_t at = pattern.find("\xE2\x80\xA6"); at != std::string::npos; at = pattern.find("\xE2\x80\xA6", at))
        pattern.replace(at, 3, std::string(1, '\0'));
    return pattern;
}

// Whether one text can match both patterns, each '\0' standing for any text.
bool Meet(const std::string& a, const std::string& b)
{
    std::vector<std::vector<char>> can(a.size() + 1, std::vector<char>(b.size() + 1, 0));
    can[a.size()][b.size()] = 1;
    for (size_t i = a.size() + 1; i-- > 0;) {
        for (size_t j = b.size() + 1; j-- > 0;) {
            if (i == a.size() && j == b.size())
                continue;
            const bool anyA = i < a.size() && a[i] == '\0';
            const bool anyB = j < b.size() && b[j] == '\0';
            bool meets = false;
            if (anyA)
                meets = can[i + 1][j] || (j < b.size() && can[i][j + 1]);
            if (!meets && anyB)
                meets = can[i][j + 1] || (i < a.size() && can[i + 1][j]);
            if (!meets && !anyA && !anyB && i < a.size() && j < b.size())
                meets = a[i] == b[j] && can[i + 1][j + 1];
            can[i][j] = meets;
        }
    }
    return can[0][0] != 0;
}

// The fixed start of a pattern, up to its first place for any text.
std::string Head(const std::string& pattern)
{
    return pattern.substr(0, pattern.find('\0'));
}

std::string Tail(const std::string& pattern)
{
    const size_t any = pattern.rfind('\0');
    return any == std::string::npos ? pattern : pattern.substr(any + 1);
}

bool SameEnds(const std::string& a, const std::string& b)
{
    const std::string headA = Head(a), headB = Head(b), tailA = Tail(a), tailB = Tail(b);
    const size_t head = std::min(headA.size(), headB.size());
    const size_t tail = std::min(tailA.size(), tailB.size());
    return headA.compare(0, head, headB, 0, head) == 0 &&
           tailA.compare(tailA.size() - tail, tail, tailB, tailB.size() - tail, tail) == 0;
}

size_t FixedLength(const std::string& pattern)
{
    return pattern.size() - static_cast<size_t>(std::count(pattern.begin(), pattern.end(), '\0'));
}

// A directive fills in a part of a text, never most of it: a text that is mostly directives
// ("%s (%s)", "%s.") says nothing a quotation could be checked against.
bool SaysEnough(const std::string& pattern, const std::string& quote)
{
    return 2 * FixedLength(pattern) >= FixedLength(quote);
}

bool AmongTexts(const std::string& quote, const std::vector<std::string>& patterns)
{
    const std::string wanted = QuotePattern(quote);
    for (const std::string& pattern : patterns)
        if (SaysEnough(pattern, wanted) && SameEnds(wanted, pattern) && Meet(wanted, pattern))
            return true;
    return false;
}

// An error text as the program shows it: the text of the error's row, then its code's name in
// parentheses. The text before the code, and the code as the program writes it.
bool IsErrorWithCode(const std::string& quote, std::string& text)
{
    const size_t open = quote.rfind(" (");
    if (open == std::string::npos || quote.back() != ')')
        return false;
    const std::string code = quote.substr(open + 2, quote.size() - open - 3);
    bool named = false;
    if (code.rfind("0x", 0) == 0 && code.size() > 2) {
        named = ResultSuffix(std::strtoul(code.c_str() + 2, nullptr, 16), false).utf8_string() == " (" + code + ")";
    } else if (code.rfind("CKR_", 0) == 0) {
        for (unsigned long rv = 0; rv < 0x400 && !named; ++rv)
            named = ResultSuffix(rv, false).utf8_string() == " (" + code + ")";
    }
    text = quote.substr(0, open);
    return named;
}

bool IsSource(const fs::path& file)
{
    const std::string extension = file.extension().string();
    return extension == ".cpp" || extension == ".h" || extension == ".c";
}

bool InTests(const fs::path& file)
{
    for (const fs::path& part : file)
        if (part == "tests" || part == "testing" || part == "fuzz" || part == "bench")
            return true;
    return false;
}

// The program's texts, as patterns: every string literal of its sources but its tests'.
std::vector<std::string> ProgramTexts()
{
    std::vector<std::string> patterns;
    for (const char* folder : {"app", "certs", "core", "integration", "platform", "registrar", "resources", "shell",
                               "tokenops"})
        for (const auto& entry : fs::recursive_directory_iterator(kSource + "/" + folder))
            if (entry.is_regular_file() && IsSource(entry.path()) && !InTests(entry.path()))
                for (const std::string& literal : StringLiterals(testing_support::ReadTextFile(entry.path())))
                    patterns.push_back(ProgramPattern(literal));
    return patterns;
}

// What gives the demo's names: the set-up's scripts and the stand-ins, as one text.
std::string NameSources()
{
    std::string names;
    for (const char* folder : {"scripts", "sim"})
        for (const auto& entry : fs::recursive_directory_iterator(kSource + "/" + folder))
            if (entry.is_regular_file() && entry.path().extension() != ".md" && !InTests(entry.path()))
                names += Spaced(testing_support::ReadTextFile(entry.path())) + "\n";
    return names;
}

TEST(DocumentQuotes, QuotationsAreReadOutsideCode)
{
    const Document document = ReadDocument("## A heading with \"no quotation\"\n"
                                           "Choose \"Save\n"
                                           "As...\" or `\"not this\"`.\n"
                                           "\n"
                                           "    run \"not this either\"\n"
                                           "\n"
                                           "```\n"
                                           "\"nor this\"\n"
                                           "```\n"
                                           "Then \"Close\".\n");
    EXPECT_EQ(document.quotes, (std::vector<std::string>{"Save As...", "Close"}));
    EXPECT_NE(document.code.find("not this either"), std::string::npos);
    EXPECT_EQ(document.headings, std::vector<std::string>{"A heading with \"no quotation\""});
}

TEST(DocumentQuotes, LiteralsAreReadAsTheCompilerJoinsThem)
{
    EXPECT_EQ(StringLiterals("f(_(\"one \"\n     \"two\"), 'x', \"a\\\"b\"); // \"comment\"\n/* \"block\" */ \"\\x41\""),
              (std::vector<std::string>{"one two", "a\"b", "A"}));
}

TEST(DocumentQuotes, DirectivesAndEllipsesStandForAnyText)
{
    const struct {
        const char* quote;
        const char* literal;
        bool found;
    } cases[] = {
        {"Tokens are no longer followed: …", "Tokens are no longer followed: the token module failed (%s).", true},
        {"Kestrova was successfully installed in Entrust.", "Kestrova was successfully installed in %s.", true},
        {"Kestrova was successfully installed in Entrust!", "Kestrova was successfully installed in %s.", false},
        {"Used 3 / Maximum 10", "Used %d / Maximum %d", true},
        {"No reader found: the smart-card service (pcscd) may not be running.",
         "No reader found: the smart-card service (pcscd)\nmay not be running.", true},
        {"100% done", "100%% done", true},
        {"Query Unknown Token...", "&Query Unknown Token...", false},
        {"No slots.", "%s.", false},
        {"Demo Root CA", "%sC%s", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AmongTexts(c.quote, {ProgramPattern(c.literal)}), c.found) << c.quote;
}

TEST(DocumentQuotes, AnErrorsCodeReadsAsTheProgramWritesIt)
{
    std::string text;
    EXPECT_TRUE(IsErrorWithCode("Device error (CKR_FUNCTION_FAILED)", text));
    EXPECT_EQ(text, "Device error");
    EXPECT_FALSE(IsErrorWithCode("Device error (0x06)", text)) << "the code has a name";
    EXPECT_TRUE(IsErrorWithCode("Device error (0x80000001)", text));
    EXPECT_FALSE(IsErrorWithCode("Device error (CKR_NO_SUCH_RESULT)", text));
}

// Menu items are quoted without their mnemonic marks, as the screen shows them.
std::string WithoutMnemonics(const std::string& literal)
{
    std::string shown;
    for (size_t at = 0; at < literal.size(); ++at) {
        if (literal[at] == '&' && at + 1 < literal.size() && literal[at + 1] != ' ')
            ++at;
        shown += literal[at];
    }
    return shown;
}

TEST(DocumentQuotes, EveryQuotationIsTheProgramsTextOrAName)
{
    std::vector<std::string> texts = ProgramTexts();
    const size_t literals = texts.size();
    for (size_t i = 0; i < literals; ++i)
        if (texts[i].find('&') != std::string::npos)
            texts.push_back(WithoutMnemonics(texts[i]));
    const std::string names = NameSources();
    std::vector<fs::path> documents = {kSource + "/README.md"};
    for (const auto& entry : fs::directory_iterator(kSource + "/docs"))
        if (entry.path().extension() == ".md")
            documents.push_back(entry.path());
    std::vector<Document> read;
    std::vector<std::string> headings;
    for (const fs::path& path : documents) {
        read.push_back(ReadDocument(testing_support::ReadTextFile(path)));
        headings.insert(headings.end(), read.back().headings.begin(), read.back().headings.end());
    }
    size_t quotes = 0;
    for (size_t i = 0; i < documents.size(); ++i) {
        const fs::path& path = documents[i];
        const Document& document = read[i];
        const std::string code = Spaced(document.code);
        for (const std::string& quote : document.quotes) {
            ++quotes;
            std::string text;
            const bool found = AmongTexts(quote, texts) || (IsErrorWithCode(quote, text) && AmongTexts(text, texts)) ||
                               names.find(quote) != std::string::npos || code.find(quote) != std::string::npos ||
                               std::find(headings.begin(), headings.end(), quote) != headings.end();
            EXPECT_TRUE(found) << path.filename() << ": \"" << quote
                               << "\" is no text of the program and no name the set-up gives: quote the screen as "
                                  "it reads, or write it as code";
        }
    }
    EXPECT_GE(quotes, 20u);
}

// The anchor a heading gets, as the hosting sites make it: lower case, blanks as hyphens, no
// punctuation but hyphens and underscores.
std::string HeadingAnchor(const std::string& heading)
{
    std::string anchor;
    for (const char c : heading) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')
            anchor += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (c == ' ')
            anchor += '-';
    }
    return anchor;
}

// The targets of a Markdown text's links: what stands in the parentheses after "](".
std::vector<std::string> LinkTargets(const std::string& markdown)
{
    std::vector<std::string> targets;
    for (size_t open = markdown.find("]("); open != std::string::npos; open = markdown.find("](", open + 2)) {
        const size_t close = markdown.find(')', open + 2);
        if (close == std::string::npos)
            break;
        targets.push_back(markdown.substr(open + 2, close - open - 2));
    }
    return targets;
}

TEST(DocumentLinks, AnchorsAreMadeFromHeadingsAsTheSitesMakeThem)
{
    EXPECT_EQ(HeadingAnchor("Ending the program"), "ending-the-program");
    EXPECT_EQ(HeadingAnchor("Trevalo on SoftHSM2 or on OpenSC's module"), "trevalo-on-softhsm2-or-on-openscs-module");
    EXPECT_EQ(HeadingAnchor("Brisquet and the Firefox profile"), "brisquet-and-the-firefox-profile");
    EXPECT_EQ(LinkTargets("See [the reference](docs/reference.md#tests) and [below](#usage)."),
              (std::vector<std::string>{"docs/reference.md#tests", "#usage"}));
}

// A document that points the reader elsewhere points at a file of the tree and at a heading in it:
// sections that moved leave no link behind that leads nowhere.
TEST(DocumentLinks, EveryLinkLeadsToAFileAndOneOfItsHeadings)
{
    std::vector<fs::path> documents = {kSource + "/README.md"};
    for (const auto& entry : fs::directory_iterator(kSource + "/docs"))
        if (entry.path().extension() == ".md")
            documents.push_back(entry.path());
    size_t links = 0;
    for (const fs::path& path : documents) {
        for (const std::string& target : LinkTargets(testing_support::ReadTextFile(path))) {
            if (target.rfind("http", 0) == 0)
                continue;
            ++links;
            const size_t hash = target.find('#');
            const fs::path file = hash == 0 ? path : path.parent_path() / target.substr(0, hash);
            ASSERT_TRUE(fs::is_regular_file(file)) << path.filename() << ": " << target << " leads to no file";
            if (hash == std::string::npos)
                continue;
            std::vector<std::string> anchors;
            for (const std::string& heading : ReadDocument(testing_support::ReadTextFile(file)).headings)
                anchors.push_back(HeadingAnchor(heading));
            EXPECT_NE(std::find(anchors.begin(), anchors.end(), target.substr(hash + 1)), anchors.end())
                << path.filename() << ": " << target << " leads to no heading";
        }
    }
    EXPECT_GE(links, 5u);
}

}  // namespace
