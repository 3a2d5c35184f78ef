#pragma once

#include <QWidget>

class CategoriesConfigPage;
class ClubConfigPage;
class CourtsConfigPage;
class FieldSettingsPage;
class HardwareConfigPage;
class InfoScreenPage;
class ParametersConfigPage;
class QTabWidget;
class StationApp;
class UsersPage;
class Dialogs;

// The Configuration page: the configuration tables, each edited through its fields or its grid
// and a navigator, on the pages "Club", "Categories", "Courts", "Parameters", "Info Screen",
// "Hardware", "Users", "Field Settings" and "Exception Reporting" (shown only when its table
// opened). Every edit goes through the data module's tables and their rules.
class ConfigurationPage : public QWidget {
    Q_OBJECT
public:
    enum Tab { Club, Categories, Courts, Parameters, InfoScreen, Hardware, Users, FieldSettings, ExceptionReporting };

    ConfigurationPage(StationApp &app, Dialogs &dialogs, QWidget *parent = nullptr);

    // The page became the main page (configuration mode on): the date formats and masks, and
    // the option check box from the loaded setting.
    void entered();
    // The club's name and the number of courts editable only at level 0.
    void setLevelZeroFields(bool clubNameReadOnly, bool noOfCourtsReadOnly);
    void showExceptionReporting(bool show);
    // The Club page and the first source of the Field Settings page.
    void showStartPages();
    // The tab changed (ConfigPageControlChange).
    void ConfigPageControlChange();

    // Whether the keypad page or the USB test page is the page shown (within this page).
    bool keySetupPageShowing() const;
    bool usbPageShowing() const;

    QTabWidget *ConfigPageControl() const { return m_pages; }
    ClubConfigPage *club() const { return m_club; }
    CategoriesConfigPage *categories() const { return m_categories; }
    CourtsConfigPage *courts() const { return m_courts; }
    ParametersConfigPage *parameters() const { return m_parameters; }
    InfoScreenPage *infoScreen() const { return m_info; }
    HardwareConfigPage *hardware() const { return m_hardware; }
    UsersPage *users() const { return m_users; }
    FieldSettingsPage *fieldSettings() const { return m_fieldSettings; }

private:
    StationApp &m_app;
    QTabWidget *m_pages;
    ClubConfigPage *m_club;
    CategoriesConfigPage *m_categories;
    CourtsConfigPage *m_courts;
    ParametersConfigPage *m_parameters;
    InfoScreenPage *m_info;
    HardwareConfigPage *m_hardware;
    UsersPage *m_users;
    FieldSettingsPage *m_fieldSettings;
    QWidget *m_exceptionReporting;
};
