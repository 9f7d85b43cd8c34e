#pragma once

// Precompiled for wispline_ui and the executables built on it (see core_pch.h).

#include "pch/core_pch.h"

#include <QApplication>
#include <QBoxLayout>
#include <QColor>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>
