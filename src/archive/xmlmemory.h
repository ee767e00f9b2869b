// The memory XML trees leave behind: blocks of freed trees are kept, up to a
// bounded amount, for the trees that follow (see archive/internal/xmlslab.h).
#pragma once

// Hands every block kept for trees to come back to the heap: for a program
// that has done with loading for a while and wants the memory back sooner
// than the next tree would take it up again.
void XmlReleaseKeptTreeMemory() noexcept;
