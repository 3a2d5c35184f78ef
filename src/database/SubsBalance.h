#pragma once

class Dataset;

// The subscription balance ("Amount") the money fields of a CLUBLIST row make: "SubsOut" +
// "PayOut" + each "PayMisc" - each "InvMisc" - "Interest", every field rounded to cents first and
// the sum again (an empty field is 0). The register keeps "Amount" so; the invoices read it so.
double SubsBalance(const Dataset &members);
