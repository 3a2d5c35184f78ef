#pragma once

#include "database/ClubSeed.h"
#include "platform/DateTime.h"

#include <QString>

// The demo a new club folder can be made as: a small living club, "Riverside Squash Club", with
// members with PINs and credit, categories, named courts and a weekly booking pattern, and an
// office that works from the first day (the subscription raised on joining and yearly, the
// joining fee on joining, balances posted monthly, receipts for office payments, a penalty for a
// booked slot left unused).
namespace DemoClub {

// The demo's values in the plain club's Setup row and in the COURTS row `id`.
void adjustSetup(ClubSeed::Row &row);
void adjustCourt(ClubSeed::Row &row, int id);

// The demo's own rows: its categories, its members (each credit with its ledger row, written at
// `now` by `operatorName`) and its weekly booking pattern.
void seedRows(ClubSeed::RowWriter &w, DateTime now, const QString &operatorName);

}  // namespace DemoClub
