#pragma once

// The checks that the binding of a parameter passes before its value is sent.

#include "framework/statement/statement.h"

namespace vantorel {

enum class ValidationTime : bool { AtBinding, AtExecution };

/// Checks the two records of a parameter and completes what their types imply. Only a binding that passes is marked
/// as validated.
Status validateParamBinding(BaseStatement& statement, SQLUSMALLINT number, BaseAXDRecord& binding,
                            BaseIPDRecord& parameter, ValidationTime time);

/// Notes the description with which a parameter is first sent after the statement was prepared. False when there is
/// such a note already.
bool recordDescription(const BaseStatement& statement, BaseIPDRecord& parameter);

/// Whether the parameter's description differs from the one noted at its first send since the prepare.
bool descriptionChanged(const BaseStatement& statement, const BaseIPDRecord& parameter);

/// Notes the description, or fails when it differs from the noted one, which the server may still hold.
Status checkDescriptionUnchanged(const BaseStatement& statement, SQLUSMALLINT number, BaseIPDRecord& parameter);

/// The character and binary types that are not long, whose length is their limit. The graphic ones count only when
/// `withGraphic` says so.
bool isSizedStringType(SQLSMALLINT sqlType, bool withGraphic);

} // namespace vantorel
