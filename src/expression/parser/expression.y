/* The expression language of flowchart programs: one statement per text, a
   mode keyword first. This file is the source of the built-in parser table:
   GNU Bison builds the LALR(1) automaton (its XML report), and the grammar
   tool turns it into a GrammarTable. No C code is generated from it.

   Every alternative ends in an action that names what its reduction builds:
     { node NAME }  a node with that name
     { nameless }   a node without a name
     { pass }       no node: its one nonterminal stands for it
   Nonterminal names may hold a dot; the table stores it as "#" (exp_args.01
   is the table's exp_args#01).

   Terminals are declared in table order: the index breaks ties between
   tokens of equal length, the lower one wins. Their spellings and token
   forms live in expression.tokens. */

%define lr.default-reduction accepting

/* The one conflict of the grammar: an argument list followed by ",", met in
   two states. Shifting nests each further argument one level deeper. Bison
   fails on any other count and on every reduce/reduce conflict; the grammar
   tool checks that each conflict is this one. */
%expect 2

%token T_UNSIGNED "UNSIGNED"
%token T_STRING "STRING"
%token T_SIGNED "SIGNED"
%token T_FLOAT "FLOAT"
%token T_VDEF "@VDEF"
%token T_LVAL "@LVAL"
%token T_CALL "@CALL"
%token T_SET "@SET"
%token T_EXP "@EXP"
%token T_XOR "XOR"
%token T_NOT "NOT"
%token T_MOD "MOD"
%token T_AND "AND"
%token T_LOR "||"
%token T_OR "OR"
%token T_SHR ">>"
%token T_GE ">="
%token T_EQEQ "=="
%token T_LTGT "<>"
%token T_LE "<="
%token T_SHL "<<"
%token T_SCOPE "::"
%token T_LAND "&&"
%token T_NE "!="
%token T_TILDE "~"
%token T_BAR "|"
%token T_CARET "^"
%token T_RBRACKET "]"
%token T_LBRACKET "["
%token T_GT ">"
%token T_EQ "="
%token T_LT "<"
%token T_SLASH "/"
%token T_DOT "."
%token T_MINUS "-"
%token T_COMMA ","
%token T_PLUS "+"
%token T_STAR "*"
%token T_RPAREN ")"
%token T_LPAREN "("
%token T_AMP "&"
%token T_PERCENT "%"
%token T_BANG "!"
%token T_STRINGFUNC "stringfunc"
%token T_PORTPIN "portpin"
%token T_INTEGER "integer"
%token T_COMMENT "comment"
%token T_STRINGLIT "string"
%token T_FLOATLIT "float"
%token T_PORT "port"
%token T_NAME "name"
%token T_CHAR "char"

%start main

%%

main
  : command main.00                                   { node root }
  ;
main.00
  : comment                                           { nameless }
  | %empty                                            { nameless }
  ;
comment
  : "comment"                                         { node comment }
  ;
command
  : statement                                         { node command }
  ;
statement
  : "@SET" assign                                     { node cmd_set }
  | "@EXP" rhs                                        { node cmd_exp }
  | "@LVAL" lvalue                                    { node cmd_lval }
  | "@VDEF" definition                                { node cmd_vdef }
  | "@CALL" macrocall                                 { node cmd_call }
  ;
definition
  : exp_defname                                       { node expression }
  ;
exp_defname
  : "name"                                            { node exp_var }
  | "name" "." "name"                                 { node exp_struct }
  ;
lvalue
  : exp_lval                                          { node expression }
  ;
assign
  : exp_assign                                        { node expression }
  | exp_macro                                         { node expression }
  ;
exp_assign
  : exp_lval "=" exp_entry                            { node exp_assign }
  ;
macrocall
  : exp_macroret                                      { node expression }
  ;
exp_macroret
  : exp_lval "=" exp_macro                            { node exp_assign }
  | exp_macro                                         { pass }
  ;
exp_macro
  : "name" "(" exp_macro.00 ")"                       { node exp_call }
  | "name" "::" "name" "(" exp_macro.01 ")"           { node exp_component }
  | "::" "name" exp_varpath "(" exp_macro.02 ")"      { node exp_interface }
  ;
exp_macro.00
  : exp_args                                          { nameless }
  | %empty                                            { nameless }
  ;
exp_macro.01
  : exp_args                                          { nameless }
  | %empty                                            { nameless }
  ;
exp_macro.02
  : exp_args                                          { nameless }
  | %empty                                            { nameless }
  ;
exp_callstring.00
  : exp_args                                          { nameless }
  | %empty                                            { nameless }
  ;
rhs
  : exp_entry                                         { node expression }
  ;
exp_entry
  : exp_borr                                          { pass }
  ;
exp_borr
  : exp_borr "||" exp_band                            { node exp_borr }
  | exp_band                                          { pass }
  ;
exp_band
  : exp_band "&&" exp_orr                             { node exp_band }
  | exp_orr                                           { pass }
  ;
exp_orr
  : exp_orr "|" exp_xor                               { node exp_orr }
  | exp_orr "OR" exp_xor                              { node exp_orr }
  | exp_xor                                           { pass }
  ;
exp_xor
  : exp_xor "^" exp_and                               { node exp_xor }
  | exp_xor "XOR" exp_and                             { node exp_xor }
  | exp_and                                           { pass }
  ;
exp_and
  : exp_and "&" exp_eq                                { node exp_and }
  | exp_and "AND" exp_eq                              { node exp_and }
  | exp_eq                                            { pass }
  ;
exp_eq
  : exp_eq "==" exp_rel                               { node exp_eq }
  | exp_eq "=" exp_rel                                { node exp_eq }
  | exp_eq "!=" exp_rel                               { node exp_ne }
  | exp_eq "<>" exp_rel                               { node exp_ne }
  | exp_rel                                           { pass }
  ;
exp_rel
  : exp_rel ">=" exp_shift                            { node exp_ge }
  | exp_rel "<=" exp_shift                            { node exp_le }
  | exp_rel ">" exp_shift                             { node exp_gt }
  | exp_rel "<" exp_shift                             { node exp_lt }
  | exp_shift                                         { pass }
  ;
exp_shift
  : exp_shift ">>" exp_add                            { node exp_lsr }
  | exp_shift "<<" exp_add                            { node exp_lsl }
  | exp_add                                           { pass }
  ;
exp_add
  : exp_add "+" exp_mul                               { node exp_add }
  | exp_add "-" exp_mul                               { node exp_sub }
  | exp_mul                                           { pass }
  ;
exp_mul
  : exp_mul "*" exp_unary                             { node exp_mul }
  | exp_mul "/" exp_unary                             { node exp_div }
  | exp_mul "%" exp_unary                             { node exp_mod }
  | exp_mul "MOD" exp_unary                           { node exp_mod }
  | exp_unary                                         { pass }
  ;
exp_unary
  : exp_post                                          { pass }
  | "+" exp_unary                                     { node exp_pos }
  | "-" exp_unary                                     { node exp_neg }
  | "~" exp_unary                                     { node exp_not }
  | "NOT" exp_unary                                   { node exp_not }
  | "!" exp_unary                                     { node exp_bnot }
  | "STRING" exp_unary                                { node exp_tostring }
  | "SIGNED" exp_unary                                { node exp_tosigned }
  | "UNSIGNED" exp_unary                              { node exp_tounsigned }
  | "FLOAT" exp_unary                                 { node exp_tofloat }
  ;
exp_args
  : rhs exp_args.01                                   { node exp_args }
  ;
exp_args.00
  : "," exp_args                                      { nameless }
  ;
exp_args.01
  : exp_args.00 exp_args.01                           { nameless }
  | %empty                                            { nameless }
  ;
exp_post
  : exp_obj                                           { pass }
  | exp_post "[" exp_borr "]"                         { node exp_array }
  ;
exp_obj
  : exp_variable                                      { pass }
  | exp_string                                        { pass }
  | exp_int                                           { pass }
  | exp_float                                         { pass }
  | exp_macro                                         { pass }
  | exp_callstring                                    { pass }
  | "(" exp_borr ")"                                  { node exp_bracket }
  ;
exp_lval
  : exp_variable                                      { pass }
  | exp_lval "[" exp_borr "]"                         { node exp_array }
  ;
exp_string
  : "string"                                          { node exp_string }
  ;
exp_int
  : "char"                                            { node exp_char }
  | "integer"                                         { node exp_integer }
  ;
exp_float
  : "float"                                           { node exp_float }
  ;
exp_variable
  : "name"                                            { node exp_var }
  | "port"                                            { node exp_port }
  | "portpin"                                         { node exp_portpin }
  | "name" "." "name"                                 { node exp_struct }
  | "." "name"                                        { node exp_struct }
  | "name" "::" "name"                                { node exp_compvar }
  | "::" "name" exp_varpath                           { node exp_sysvar }
  ;
exp_varpath
  : exp_varpath.01                                    { nameless }
  ;
exp_varpath.00
  : "." "name"                                        { nameless }
  ;
exp_varpath.01
  : exp_varpath.00 exp_varpath.01                     { nameless }
  | %empty                                            { nameless }
  ;
exp_callstring
  : "stringfunc" "(" exp_callstring.00 ")"            { node exp_call }
  ;
