#!/usr/bin/env python3
"""Writes the header of table and field names from the numbered schema steps.

Usage: schema_names.py OUTPUT STEP.sql...

Every table a step creates and every column it creates or adds becomes a constant: tables in
namespace Tbl, fields in namespace Fld, named after the SQL name with each character that cannot
stand in a C++ name replaced by "_" ("Report Fields" -> Tbl::Report_Fields). Two names that would
give the same constant stop the build, as does a step this script cannot read.
"""
import keyword
import re
import sys

CREATE = re.compile(r'CREATE TABLE\s+"([^"]+)"\s*\((.*?)\n\);', re.S)
COLUMN = re.compile(r'^\s*"([^"]+)"\s', re.M)
ADD = re.compile(r'ALTER TABLE\s+"([^"]+)"\s+ADD COLUMN\s+"([^"]+)"')
CPP_KEYWORDS = {
    "alignas", "alignof", "and", "asm", "auto", "bool", "break", "case", "catch", "char", "class",
    "const", "continue", "default", "delete", "do", "double", "else", "enum", "explicit",
    "export", "extern", "false", "float", "for", "friend", "goto", "if", "inline", "int", "long",
    "mutable", "namespace", "new", "not", "operator", "or", "private", "protected", "public",
    "register", "return", "short", "signed", "sizeof", "static", "struct", "switch", "template",
    "this", "throw", "true", "try", "typedef", "typeid", "typename", "union", "unsigned", "using",
    "virtual", "void", "volatile", "while", "xor",
}


def identifier(name):
    ident = re.sub(r'[^A-Za-z0-9_]', '_', name)
    if ident[0].isdigit() or ident in CPP_KEYWORDS or keyword.iskeyword(ident):
        ident = '_' + ident
    return ident


def collect(kind, names, into):
    for name in names:
        ident = identifier(name)
        known = into.setdefault(ident, name)
        if known != name:
            sys.exit(f'schema_names.py: {kind} "{known}" and "{name}" would both be {ident}')


def main():
    output, steps = sys.argv[1], sys.argv[2:]
    tables, fields = {}, {}
    for step in steps:
        with open(step, encoding='utf-8') as f:
            text = re.sub(r'--[^\n]*', '', f.read())
        for table, body in CREATE.findall(text):
            collect('table', [table], tables)
            columns = COLUMN.findall(body)
            if not columns:
                sys.exit(f'schema_names.py: {step}: table "{table}" without columns')
            collect('field', columns, fields)
        for table, column in ADD.findall(text):
            collect('table', [table], tables)
            collect('field', [column], fields)
    if not tables:
        sys.exit('schema_names.py: no table found in the schema steps')

    def block(namespace, comment, names):
        lines = [f'// {comment}', f'namespace {namespace} {{']
        lines += [f'inline const QString {ident} = QStringLiteral("{name}");'
                  for ident, name in sorted(names.items(), key=lambda item: item[0].lower())]
        lines.append(f'}}  // namespace {namespace}')
        return '\n'.join(lines)

    text = '\n'.join([
        '// The table and field names of the club and status databases, written at build time from',
        '// the schema steps (cmake/schema_names.py): a misspelt name does not compile.',
        '#pragma once',
        '',
        '#include <QString>',
        '',
        block('Tbl', 'The tables, as the SQL names them.', tables),
        '',
        block('Fld', 'The fields of all tables (a name that several tables share is one constant).',
              fields),
        '',
    ])
    try:
        with open(output, encoding='utf-8') as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(output, 'w', encoding='utf-8') as f:
        f.write(text)


if __name__ == '__main__':
    main()
