#include "shell/SecureTextControl.h"

#include <wx/utils.h>

#include <algorithm>

#include "core/MaskCharacter.h"
#include "core/Settings.h"
#include "shell/SecretInput.h"
#include "shell/SecretText.h"

namespace {

constexpr int kUnmeasuredWidth = 130;

// The secret with the characters from..to replaced by the insertion. The result is sized before
// it is filled, so that no buffer holding part of the secret is ever reallocated and left behind.
wxString Spliced(const wxString& secret, size_t from, size_t to, const wxString& insertion)
{
    wxString result;
    result.reserve(secret.length() + insertion.length() + 1);
    result.append(secret, 0, from);
    result.append(insertion);
    result.append(secret, to, wxString::npos);
    return result;
}

// Bytes of the UTF-8 form of the characters from..to, counted without converting (and so
// copying) the secret.
size_t Utf8Length(const wxString& text, size_t from, size_t to)
{
    size_t bytes = 0;
    for (size_t i = from; i < to; ++i) {
        const auto code = static_cast<unsigned long>(text[i].GetValue());
        bytes += code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    }
    return bytes;
}

bool IsCaretKey(int keyCode)
{
    switch (keyCode) {
    case WXK_LEFT:
    case WXK_RIGHT:
    case WXK_UP:
    case WXK_DOWN:
    case WXK_HOME:
    case WXK_END:
    case WXK_PAGEUP:
    case WXK_PAGEDOWN:
    case WXK_NUMPAD_LEFT:
    case WXK_NUMPAD_RIGHT:
    case WXK_NUMPAD_UP:
    case WXK_NUMPAD_DOWN:
    case WXK_NUMPAD_HOME:
    case WXK_NUMPAD_END:
    case WXK_NUMPAD_PAGEUP:
    case WXK_NUMPAD_PAGEDOWN:
        return true;
    default:
        return false;
    }
}

}  // namespace

CSecureTextControl::CSecureTextControl(wxWindow* parent, wxWindowID id, int minLength, unsigned maxLength,
                                       const wxSize& size, bool allowNonAscii, long style)
    : wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, size,
                 style | wxBORDER_SIMPLE | wxTE_RICH2 | wxTE_RICH | wxTE_PASSWORD, wxDefaultValidator, "text"),
      m_minLength(minLength),
      m_maxLength(maxLength),
      m_allowNonAscii(allowNonAscii)
{
    MarkSecretInput(GetHandle());

    Bind(wxEVT_KEY_DOWN, &CSecureTextControl::OnKeyDown, this);
    Bind(wxEVT_KEY_UP, [this](wxKeyEvent& event) {
        m_keySelectionTaken = false;
        event.Skip();
    });
    Bind(wxEVT_CHAR, &CSecureTextControl::OnChar, this);
    Bind(wxEVT_TEXT, &CSecureTextControl::OnTextChanged, this);
    Bind(wxEVT_SET_FOCUS, &CSecureTextControl::OnFocus, this);
    for (const auto& type : {wxEVT_MOTION, wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DCLICK,
                                   wxEVT_AUX1_DCLICK, wxEVT_AUX2_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP,
                                   wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP})
        Bind(type, &CSecureTextControl::OnMouse, this);
    Bind(wxEVT_CONTEXT_MENU, [](wxContextMenuEvent&) {});
    // Consuming these stops the native entry's own clipboard handling, Shift+Insert included.
    for (const auto& type : {wxEVT_TEXT_CUT, wxEVT_TEXT_COPY, wxEVT_TEXT_PASTE})
        Bind(type, [](wxClipboardTextEvent&) {});
    for (const int command : {wxID_CUT, wxID_COPY, wxID_PASTE, wxID_UNDO, wxID_REDO, wxID_CLEAR, wxID_SELECTALL}) {
        Bind(wxEVT_MENU, &CSecureTextControl::OnIgnoredCommand, this, command);
        Bind(wxEVT_UPDATE_UI, &CSecureTextControl::OnIgnoredCommandUpdate, this, command);
    }
}

CSecureTextControl::~CSecureTextControl()
{
    WipeText(m_secret);
}

wxString CSecureTextControl::GetValue() const
{
    return m_secret;
}

void CSecureTextControl::SetValue(const wxString& value)
{
    ReplaceSecret(Spliced(value, value.length(), value.length(), wxEmptyString));
    ShowMask(static_cast<long>(m_secret.length()));
    NotifyOwner();
}

wxString CSecureTextControl::GetLineText(long lineNo) const
{
    return lineNo == 0 ? m_secret : wxString();
}

int CSecureTextControl::GetLineLength(long lineNo) const
{
    return lineNo == 0 ? static_cast<int>(m_secret.length()) : 0;
}

void CSecureTextControl::Clear()
{
    WipeText(m_secret);
    ShowMask(0);
    NotifyOwner();
}

void CSecureTextControl::AppendText(const wxString& text)
{
    ReplaceSecret(Spliced(m_secret, m_secret.length(), m_secret.length(), text));
    ShowMask(static_cast<long>(m_secret.length()));
    NotifyOwner();
}

size_t CSecureTextControl::GetSecretByteLength() const
{
    return Utf8Length(m_secret, 0, m_secret.length());
}

int CSecureTextControl::GetDefaultWidth()
{
    const int measured = GetSettings().GetMeasuredMaskedTextWidth();
    return measured > 0 ? measured : kUnmeasuredWidth;
}

int CSecureTextControl::MeasureDefaultWidth(wxWindow* window)
{
    return GetSettings().GetMaskedTextWidth(window);
}

void CSecureTextControl::OnKeyDown(wxKeyEvent& event)
{
    GetSelection(&m_keyFrom, &m_keyTo);
    m_keySelectionTaken = true;
    event.Skip();
}

// The selection the current key acts on, within the secret.
void CSecureTextControl::TakeKeySelection(long& from, long& to)
{
    if (m_keySelectionTaken) {
        from = m_keyFrom;
        to = m_keyTo;
        m_keySelectionTaken = false;
    } else {
        GetSelection(&from, &to);
    }
    const long length = static_cast<long>(m_secret.length());
    from = std::min(from, length);
    to = std::min(to, length);
}

void CSecureTextControl::OnChar(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    if ((key == WXK_BACK || key == WXK_DELETE || key == WXK_NUMPAD_DELETE) && IsEditable()) {
        DeleteAt(key != WXK_BACK);
        return;
    }
    if (IsCaretKey(key)) {
        // With Shift the caret would draw a selection.
        if (!event.ShiftDown())
            event.Skip();
        return;
    }
    switch (key) {
    case WXK_TAB:
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
    case WXK_ESCAPE:
        event.Skip();
        return;
    case WXK_INSERT:
    case WXK_NUMPAD_INSERT:
        // Shift+Insert pastes and Ctrl+Insert copies in the native entry; plain Insert only
        // toggles an overwrite mode that the control does not use.
        return;
    default:
        break;
    }
    const wxChar character = event.GetUnicodeKey();
    // A printable key with Alt or Ctrl held is a command (a button's mnemonic, a shortcut): it
    // goes on, so that the dialog acts on it, and never becomes part of the secret. The clipboard
    // shortcuts arrive as control characters and are refused below.
    if (!IsRefused(character) && (event.AltDown() || event.ControlDown() || event.MetaDown())) {
        event.Skip();
        return;
    }
    if (IsRefused(character)) {
        Refuse();
        return;
    }
    if (IsEditable())
        InsertCharacter(character);
}

void CSecureTextControl::OnTextChanged(wxCommandEvent& event)
{
    // First: the mask written while the owner handles a change (it set a value) is no change.
    if (m_writingMask)
        return;
    if (m_notifying) {
        event.Skip();
        return;
    }
    // Something other than the key handling changed the entry (a paste, a drop, an input
    // method): what it brought is not part of the secret and must not stay on screen either.
    ShowMask(std::min(GetInsertionPoint(), static_cast<long>(m_secret.length())));
}

void CSecureTextControl::OnFocus(wxFocusEvent& event)
{
    event.Skip();
    // The entry's own focus handling may still select its text; the caret goes to the end once
    // it is done, so that typing never replaces what was typed before.
    CallAfter([this] { SetInsertionPointEnd(); });
}

void CSecureTextControl::OnMouse(wxMouseEvent& event)
{
    // Motion passes unless a button is held (a drag); every other event bound here is dropped.
    if (event.GetEventType() == wxEVT_MOTION && !event.ButtonIsDown(wxMOUSE_BTN_ANY))
        event.Skip();
}

void CSecureTextControl::OnIgnoredCommand(wxCommandEvent&) {}

void CSecureTextControl::OnIgnoredCommandUpdate(wxUpdateUIEvent& event)
{
    event.Enable(false);
}

bool CSecureTextControl::IsRefused(wxChar character) const
{
    return character < 0x20 || (!m_allowNonAscii && character >= 0x7F);
}

void CSecureTextControl::Refuse()
{
    wxBell();
    ShowMask(static_cast<long>(m_secret.length()));
}

void CSecureTextControl::DeleteAt(bool forward)
{
    long from = 0;
    long to = 0;
    TakeKeySelection(from, to);
    const long length = static_cast<long>(m_secret.length());
    if (from == to) {
        if (forward && to < length)
            ++to;
        else if (!forward && from > 0)
            --from;
        else
            return;
    }
    ReplaceSecret(Spliced(m_secret, from, to, wxEmptyString));
    ShowMask(from);
    NotifyOwner();
}

void CSecureTextControl::InsertCharacter(wxChar character)
{
    long from = 0;
    long to = 0;
    TakeKeySelection(from, to);
    if (m_maxLength != 0 && GetSecretByteLength() - Utf8Length(m_secret, from, to) >= m_maxLength)
        wxBell();
    ReplaceSecret(Spliced(m_secret, from, to, wxString(character)));
    ShowMask(from + 1);
    NotifyOwner();
}

void CSecureTextControl::ReplaceSecret(wxString secret)
{
    m_secret.swap(secret);
    WipeText(secret);
}

void CSecureTextControl::ShowMask(long caret)
{
    // Through the entry's plain editing operations: the toolkit's value setters call back into
    // the overridden text operations, which work on the secret.
    m_writingMask = true;
    Remove(0, GetLastPosition());
    WriteText(wxString(m_secret.length(), GetMaskCharacter()));
    SetInsertionPoint(caret);
    m_writingMask = false;
}

void CSecureTextControl::NotifyOwner()
{
    // A value that the owner's own change handler puts back is no new change: telling it again
    // would run the handler inside itself, without end when it puts back the same text.
    if (m_notifying)
        return;
    wxCommandEvent changed(wxEVT_TEXT, GetId());
    changed.SetEventObject(this);
    m_notifying = true;
    HandleWindowEvent(changed);
    m_notifying = false;
}
