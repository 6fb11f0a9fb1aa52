/*
 * Decodes DER bytes into a tree of asn1 type objects by visiting each node. DerDecode resets the
 * ok flag and the input element, then the root's accept dispatches to the visits. Each visit reads
 * m_input, the element meant for that node, and clears m_ok on a mismatch. Constructed types split
 * their value into children and hand them to members in order, and choices retry each alternative
 * on the same element.
 */
#include "certs/asn1/DerDecoder.h"

namespace asn1 {

namespace {

// Counts the TLVs of a constructed element's value part. A child that claims more bytes
// than its parent holds, or a child header with invalid length octets, is malformed
// data; a zero byte ends the run (padding).
bool CountChildren(const CDerElement& run, size_t& children)
{
    children = 0;
    size_t position = 0;
    for (CDerElement child = run.NextChild(position); !child.IsEmpty(); child = run.NextChild(position)) {
        if (!child.IsComplete())
            return false;
        ++children;
    }
    const CByteBuffer& bytes = run.GetBytes();
    // Leftover bytes that did not parse as a child are accepted only when fewer than two remain or
    // they start with a zero byte; otherwise the run is malformed.
    return bytes.GetSize() - position < 2 || bytes.Data()[position] == 0x00;
}

bool IsValidBitString(const CByteBuffer& content)
{
    // The first content byte counts the unused bits of the last byte, which DER limits to 0
    // through 7.
    return !content.IsEmpty() && content.Data()[0] <= 7;
}

// Keeps the recursion depth of one decode within bounds.
class DepthGuard {
public:
    explicit DepthGuard(int& depth) : m_depth(depth) { ++m_depth; }
    ~DepthGuard() { --m_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    // Checked after the increment, so a depth of exactly kMaxDepth still decodes.
    bool TooDeep() const { return m_depth > DerDecoder::kMaxDepth; }

private:
    int& m_depth;
};

}  // namespace

bool DerDecode(DerDecoder& decoder, const CByteBuffer& der, primitive& root)
{
    // m_depth is not reset here, because the depth guards bring it back to its start after every
    // visit.
    decoder.m_ok = true;
    decoder.m_input = CDerElement(der);
    root.accept(decoder);
    return decoder.m_ok;
}

bool DerDecode(const CByteBuffer& der, primitive& root)
{
    DerDecoder decoder;
    return DerDecode(decoder, der, root);
}

bool DerDecoder::MatchIdentifiers(const primitive& t)
{
    unsigned char outer = 0;
    unsigned char inner = 0;
    const IdentifierForm form = t.identifier_form(outer, inner);
    if (form == IdentifierForm::None || m_input.IsEmpty())
        return false;
    if (m_input.GetIdentifier() != outer || !m_input.IsComplete())
        return false;
    // The wrapped form is two headers deep: the outer identifier, then the inner one inside its
    // value, which becomes m_input.
    if (form == IdentifierForm::Wrapped) {
        m_input = m_input.GetValueElement();
        if (m_input.IsEmpty() || m_input.GetIdentifier() != inner || !m_input.IsComplete())
            return false;
    }
    return true;
}

void DerDecoder::DecodePrimitive(primitive& t)
{
    if (!MatchIdentifiers(t)) {
        m_ok = false;
        return;
    }
    t.set_value(m_input.GetValue());
}

void DerDecoder::visit_bit_string(bit_string& t)
{
    DecodePrimitive(t);
    if (m_ok && !IsValidBitString(t.get_value()))
        m_ok = false;
    if (t.named_bit_count() > 0)
        CDerElement(t.get_value()).GetBitStringFlags(t.named_bit_count(), t.flags());
}

void DerDecoder::visit_any(any& t)
{
    // An input of at most one byte is taken as an absent value: nothing is set and m_ok stays as
    // it was.
    if (m_input.GetBytes().GetSize() <= 1)
        return;
    if (!m_input.IsComplete()) {
        m_ok = false;
        return;
    }
    t.set_value(m_input.GetValue());
}

void DerDecoder::visit_choice(choice& t)
{
    const DepthGuard depth(m_depth);
    if (depth.TooDeep()) {
        m_ok = false;
        return;
    }
    if (t.tag_class() != TagClass::Universal && !MatchIdentifiers(t)) {
        m_ok = false;
        return;
    }
    // A tagged choice is unwrapped so its alternatives see the element inside the tag.
    if (t.tag_class() != TagClass::Universal)
        m_input = m_input.GetValueElement();

    // Each alternative is tried on the same element: a failed attempt may have stepped
    // into it.
    const CDerElement element = m_input;
    for (primitive* alternative : t.members()) {
        m_ok = true;
        m_input = element;
        alternative->accept(*this);
        if (m_ok) {
            if (alternative->has_value())
                t.set_value(alternative->get_value());
            else
                t.clear_value();
            return;
        }
    }
    m_ok = false;
}

void DerDecoder::DecodeConstructed(composite& t)
{
    const DepthGuard depth(m_depth);
    if (depth.TooDeep() || !MatchIdentifiers(t)) {
        m_ok = false;
        return;
    }
    const CDerElement children = m_input.GetValueElement();
    t.set_value(children.GetBytes());

    size_t childCount = 0;
    // A fixed composite always refuses resize, so only a repeated type fails here.
    if (!CountChildren(children, childCount) || (!t.resize(childCount) && t.is_repeated())) {
        m_ok = false;
        return;
    }

    size_t next = 0;
    CDerElement child = children.NextChild(next);
    for (primitive* member : t.members()) {
        m_input = child;
        member->accept(*this);
        if (m_ok) {
            child = children.NextChild(next);
        } else if (member->presence() != Presence::Mandatory) {
            // An absent OPTIONAL or DEFAULT member: the same child goes to the next one.
            m_ok = true;
        } else {
            return;
        }
    }
}

}  // namespace asn1
