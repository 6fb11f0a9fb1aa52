#pragma once

#include "certs/asn1/Composite.h"
#include "certs/asn1/UniversalTypes.h"

// Small schemas that show one decoding or compiling rule each.
namespace test_schemas {

using namespace asn1;

// SEQUENCE { version [0] EXPLICIT INTEGER DEFAULT, number INTEGER,
//            flag [1] IMPLICIT BOOLEAN OPTIONAL }
struct Versioned : sequence {
    integer version;
    integer number;
    boolean flag;
    Versioned()
    {
        add(version, Tagging::Implicit);
        version.set_tag(TagClass::Context, 0, Tagging::Explicit);
        version.set_presence(Presence::Default);
        add(number, Tagging::Implicit);
        add(flag, Tagging::Implicit);
        flag.set_tag(TagClass::Context, 1, Tagging::Implicit);
        flag.set_presence(Presence::Optional);
    }
};

// SEQUENCE { number INTEGER, flag [1] IMPLICIT BOOLEAN OPTIONAL }
struct NumberAndFlag : sequence {
    integer number;
    boolean flag;
    NumberAndFlag()
    {
        add(number, Tagging::Implicit);
        add(flag, Tagging::Implicit);
        flag.set_tag(TagClass::Context, 1, Tagging::Implicit);
        flag.set_presence(Presence::Optional);
    }
};

// CHOICE { utcTime UTCTime, generalTime GeneralizedTime }
struct Time : choice {
    utctime utcTime;
    generalizedtime generalTime;
    Time()
    {
        add(utcTime, Tagging::Implicit);
        add(generalTime, Tagging::Implicit);
    }
};

// SEQUENCE { algorithm OBJECT IDENTIFIER, parameters ANY OPTIONAL }
struct Algorithm : sequence {
    object_identifier algorithm;
    any parameters;
    Algorithm()
    {
        add(algorithm, Tagging::Implicit);
        add(parameters, Tagging::Implicit);
        parameters.set_presence(Presence::Optional);
    }
};

// SET { number INTEGER, flag BOOLEAN }
struct NumberSet : set {
    integer number;
    boolean flag;
    NumberSet()
    {
        add(number, Tagging::Implicit);
        add(flag, Tagging::Implicit);
    }
};

struct Integers : _sequence_of<integer, 1> {};

// CHOICE { email [1] IMPLICIT IA5String, directory [4] Names }, Names being
// CHOICE { list SEQUENCE OF INTEGER }: a tagged CHOICE inside a CHOICE.
struct Names : choice {
    Integers list;
    Names() { add(list, Tagging::Implicit); }
};
struct Contact : choice {
    ia5string email;
    Names directory;
    Contact()
    {
        add(email, Tagging::Implicit);
        email.set_tag(TagClass::Context, 1);
        add(directory, Tagging::Implicit);
        directory.set_tag(TagClass::Context, 4);
    }
};

// CHOICE { wrapped [0] EXPLICIT INTEGER, flag BOOLEAN }
struct WrappedOrFlag : choice {
    integer wrapped;
    boolean flag;
    WrappedOrFlag()
    {
        add(wrapped, Tagging::Implicit);
        wrapped.set_tag(TagClass::Context, 0, Tagging::Explicit);
        add(flag, Tagging::Implicit);
    }
};

// SEQUENCE { bits BIT STRING } with three named bits.
struct Flags : sequence {
    bit_string bits;
    Flags()
    {
        add(bits, Tagging::Implicit);
        bits.set_named_bits(3);
    }
};

// Nested ::= SEQUENCE OF Nested: as deep as the data makes it.
struct Nested : _sequence_of<Nested, 1> {};

}  // namespace test_schemas
