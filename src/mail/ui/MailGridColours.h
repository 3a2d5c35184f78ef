#pragma once

class DataGrid;

// The mail grid's painter (the EMails page and the member form's mail page): waiting mails in
// blue, sent ones dark green, received ones purple; a selected row in white on its colour.
void paintMailGrid(DataGrid &grid);
