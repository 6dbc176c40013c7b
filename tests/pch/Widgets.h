// Precompiled for tests that link Qt Widgets: the classes they use most.
// (The whole of Qt Gui and Qt Widgets would make a header that takes longer
// to load than these take to read.)
#pragma once
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>
