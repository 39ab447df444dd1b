#pragma once
// The setter of a plain property: a value equal to the field's changes nothing; another is
// stored and then After (one or more statements) tells the control, which repaints, lays
// itself out again or marks what is stale.
#define RZ_PROPERTY_SETTER(Class, Setter, Type, field, after) \
  void Class::Setter(Type v) {                                \
    if (v == field) return;                                   \
    field = v;                                                \
    after;                                                    \
  }
