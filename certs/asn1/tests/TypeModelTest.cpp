/*
 * Tests the ASN.1 type model apart from any path or certificate. Repeated types are resized up and
 * down, and a fixed SEQUENCE must refuse resizing. Elements created by resize are checked for
 * their tagging mode. Each kind of type is checked for the identifier octets it reports. The base
 * visitor must leave a tree untouched, and destroying a decoded nested tree is checked to free
 * every element once.
 */
#include <gtest/gtest.h>

#include "certs/asn1/Composite.h"
#include "certs/asn1/DerDecoder.h"
#include "certs/asn1/UniversalTypes.h"
#include "certs/asn1/tests/support/DerText.h"
#include "certs/asn1/tests/support/TestSchemas.h"

using namespace asn1;

namespace {

// An INTEGER that sets its own tagging mode when constructed, to check that a repeated container
// does not override a mode the element already has.
struct ImplicitInteger : integer {
    ImplicitInteger() { set_tagging(Tagging::Implicit); }
};

// Grows a Repeated to three elements and expects each one to carry the given tagging mode.
template <class Repeated>
void ExpectElementModes(Tagging expected)
{
    Repeated list;
    ASSERT_TRUE(list.resize(3));
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(list[i].tagging(), expected);
}

}  // namespace

TEST(TypeModel, RepeatedTypesGrowAndShrink)
{
    const struct {
        size_t size;
    } cases[] = {{0}, {1}, {32}, {33}, {200}};
    // The sizes reach zero, one, either side of 32 and 200. Each list grows from empty and then
    // shrinks back to zero, and members() must track size() throughout.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        _sequence_of<integer, 1> list;
        ASSERT_TRUE(list.resize(c.size));
        EXPECT_EQ(list.size(), c.size);
        EXPECT_EQ(list.members().size(), c.size);
        ASSERT_TRUE(list.resize(0));
        EXPECT_EQ(list.size(), 0u);
    }

    _set_of<boolean, 2> flags;
    EXPECT_TRUE(flags.is_repeated());
    ASSERT_TRUE(flags.resize(5));
    ASSERT_TRUE(flags.resize(2));
    EXPECT_EQ(flags.size(), 2u);

    test_schemas::NumberAndFlag fixed;
    EXPECT_FALSE(fixed.is_repeated());
    // resize on a fixed SEQUENCE returns false and keeps its two members.
    EXPECT_FALSE(fixed.resize(5));
    EXPECT_EQ(fixed.members().size(), 2u);
}

TEST(TypeModel, CreatedElementsTakeTheModuleDefaultUnlessTheyHaveAMode)
{
    // The expectations tie the second template argument to the mode of created elements: 2 gives
    // Explicit and 1 gives Implicit. An element that sets its own mode keeps Implicit under 2.
    ExpectElementModes<_sequence_of<integer, 2>>(Tagging::Explicit);
    ExpectElementModes<_set_of<integer, 1>>(Tagging::Implicit);
    ExpectElementModes<_sequence_of<ImplicitInteger, 2>>(Tagging::Implicit);
}

TEST(TypeModel, IdentifierForms)
{
    test_schemas::Time untaggedChoice;
    integer explicitInteger;
    explicitInteger.set_tag(TagClass::Context, 0, Tagging::Explicit);
    bit_string implicitBits;
    implicitBits.set_tag(TagClass::Context, 1, Tagging::Implicit);
    test_schemas::Time taggedChoice;
    taggedChoice.set_tag(TagClass::Context, 4, Tagging::Implicit);
    test_schemas::NumberAndFlag untaggedSequence;
    test_schemas::NumberSet untaggedSet;
    test_schemas::NumberAndFlag implicitSequence;
    implicitSequence.set_tag(TagClass::Context, 2, Tagging::Implicit);
    integer application;
    application.set_tag(TagClass::Application, 3, Tagging::Implicit);
    test_schemas::NumberAndFlag privateExplicit;
    privateExplicit.set_tag(TagClass::Private, 1, Tagging::Explicit);
    any untaggedAny;

    // outer and inner are the expected identifier octets. inner matters only for the Wrapped form,
    // where an EXPLICIT tag (outer) wraps the type's own identifier (inner).
    const struct {
        const char* name;
        const primitive& object;
        IdentifierForm form;
        unsigned char outer;
        unsigned char inner;
    } cases[] = {
        {"untagged CHOICE", untaggedChoice, IdentifierForm::None, 0, 0},
        {"[0] EXPLICIT INTEGER", explicitInteger, IdentifierForm::Wrapped, 0xA0, 0x02},
        {"[1] IMPLICIT BIT STRING", implicitBits, IdentifierForm::Single, 0x81, 0},
        {"[4] CHOICE, mode IMPLICIT", taggedChoice, IdentifierForm::Single, 0xA4, 0},
        {"SEQUENCE", untaggedSequence, IdentifierForm::Single, 0x30, 0},
        {"SET", untaggedSet, IdentifierForm::Single, 0x31, 0},
        {"[2] IMPLICIT SEQUENCE", implicitSequence, IdentifierForm::Single, 0xA2, 0},
        {"[APPLICATION 3] IMPLICIT INTEGER", application, IdentifierForm::Single, 0x43, 0},
        {"[PRIVATE 1] EXPLICIT SEQUENCE", privateExplicit, IdentifierForm::Wrapped, 0xE1, 0x30},
        {"ANY", untaggedAny, IdentifierForm::Single, 0x00, 0},
    };
    // Both outputs start at 0xFF so a missed write shows. outer is checked only when a form is
    // reported, and inner only when it is Wrapped. An IMPLICIT tag on a CHOICE still reports a
    // constructed identifier (0xA4), and ANY reports 0x00.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char outer = 0xFF;
        unsigned char inner = 0xFF;
        EXPECT_EQ(c.object.identifier_form(outer, inner), c.form);
        if (c.form != IdentifierForm::None) {
            EXPECT_EQ(outer, c.outer);
        }
        if (c.form == IdentifierForm::Wrapped) {
            EXPECT_EQ(inner, c.inner);
        }
    }
}

TEST(TypeModel, AVisitorThatOverridesNothingChangesNothing)
{
    test_schemas::Versioned tree;
    visitor nothing;
    // The base visitor's callbacks do nothing, so accept must leave the root and every member
    // without a value.
    tree.accept(nothing);
    for (const primitive* member : tree.members())
        EXPECT_FALSE(member->has_value());
    EXPECT_FALSE(tree.has_value());
}

TEST(TypeModel, DestroyingADecodedTreeFreesEveryElement)
{
    // Sanitizer builds report a leak or a double free here.
    auto tree = std::make_unique<test_schemas::Nested>();
    DerDecoder decoder;
    // SEQUENCE of two SEQUENCEs, each holding one empty SEQUENCE, so three levels of created
    // elements must be freed when the tree is reset.
    ASSERT_TRUE(DerDecode(decoder, Hex("30 08 30 02 30 00 30 02 30 00"), *tree));
    ASSERT_EQ(tree->size(), 2u);
    EXPECT_EQ((*tree)[0].size(), 1u);
    tree.reset();
}
