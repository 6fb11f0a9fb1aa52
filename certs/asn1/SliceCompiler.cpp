#include "certs/asn1/SliceCompiler.h"

#include <cstdio>

namespace asn1 {

namespace {

constexpr size_t kTokenLength = 4;

// The path text of one type object: its presence sign and code, and for an explicit tag
// (or a tagged CHOICE) the wrapper, a step into it and the inner element, such as
// "?CC3{!SEQ". Private-class tags are not expressed.
std::string BuildToken(const primitive& t, const char* code)
{
    std::string token = t.presence() == Presence::Mandatory ? "!" : "?";
    const char* letters = nullptr;
    if (t.tag_class() == TagClass::Application)
        letters = "A";
    else if (t.tag_class() == TagClass::Context)
        letters = "C";
    if (letters == nullptr)
        return token + code;

    char text[16];
    const unsigned number = static_cast<unsigned>(t.tag()) & 0xF;
    if (t.is_explicit() || t.kind() == Kind::Choice)
        std::snprintf(text, sizeof text, "%sC%X{!%s", letters, number, code);
    else if (t.kind() == Kind::Constructed)
        std::snprintf(text, sizeof text, "%sC%X", letters, number);
    else
        std::snprintf(text, sizeof text, "%sP%X", letters, number);
    return token + text;
}

}  // namespace

void SliceCompiler::compile(primitive& root)
{
    m_path.clear();
    root.accept(*this);
}

void SliceCompiler::SetPath(primitive& t, const std::string& token)
{
    const std::string path = m_path + token;
    t.set_value(CByteBuffer(path.data(), path.size()));
}

void SliceCompiler::CompileLeaf(primitive& t, const char* code)
{
    const std::string token = BuildToken(t, code);
    SetPath(t, token);
    m_path += token.substr(0, kTokenLength);
}

void SliceCompiler::visit_choice(choice& t)
{
    const std::string token = BuildToken(t, "ANY");
    SetPath(t, token);
    const std::string before = m_path;
    // Alternatives sit inside the CHOICE's own wrapper when it has one ("?CC0{").
    const std::string inside = before + token.substr(0, token.size() - kTokenLength);
    for (primitive* alternative : t.members()) {
        m_path = inside;
        alternative->accept(*this);
    }
    m_path = before + token.substr(0, kTokenLength);
}

void SliceCompiler::CompileConstructed(composite& t, const char* code)
{
    const std::string token = BuildToken(t, code);
    SetPath(t, token);
    const std::string before = m_path;
    m_path = before + token + "{";
    for (primitive* member : t.members())
        member->accept(*this);
    m_path = before + token.substr(0, kTokenLength);
}

}  // namespace asn1
