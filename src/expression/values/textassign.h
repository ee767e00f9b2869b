// The direct way of a text assignment, for the assignment instruction's
// fast path.
#pragma once

class BVE_Cell;

// What dst.Assign(source, false) does for a byte text into a char text cell
// that holds it where it is (the text written straight, no growth): true
// when done so; false, with nothing changed, for every other case.
bool BVE_AssignText(const BVE_Cell& dst, const BVE_Cell& source);
