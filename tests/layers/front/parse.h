/*
 * Declares parse_statement for any file that includes this header.
 */
#pragma once

int parse_statement();
