// The Qt backend for a Qt 6 Widgets host: the container in which the game's
// Qt WebEngine (Chromium) web view appears, and the platform it runs on.
//
// A host makes a container view and puts its widget into a window like any
// other widget; it hands the container to OrvaneGameEngine::loadGameWithOptions().
// The web view stands in the container at the frame the engine gives, and its
// size never feeds back into the container's. When the container's size
// changes, its observers of "bounds" hear of it on the GUI thread.
//
// A QApplication must exist, and these functions be called on its thread (the
// main thread). A program linked with OrvaneGameEngineKit::Qt has this
// backend as its default platform.
#pragma once

#include <memory>

#include "orvane/ORVDefines.h"
#include "orvane/ORVPlatform.h"
#include "orvane/ORVView.h"

class QWidget;

class ORV_EXPORT ORVQt {
 public:
  ORVQt() = delete;

  // A new container view over a new QWidget; put ORVQt::widgetOf(view) into
  // the host's window. Until the widget has a parent the view owns it; once
  // the host gives it one, Qt's parent does, and the view only watches it.
  // nullptr without a QApplication or off its thread.
  static std::shared_ptr<ORVView> createContainerView();

  // A container view over the host's own widget `widget`, which the host keeps
  // owning; the view watches it and treats it as gone once Qt deletes it.
  // nullptr when `widget` is null.
  static std::shared_ptr<ORVView> containerViewWithWidget(QWidget* widget);

  // The QWidget of a view of this backend: a container's widget, a web view's
  // QWebEngineView; nullptr for any other view, or once Qt has deleted it.
  static QWidget* widgetOf(const std::shared_ptr<ORVView>& view);

  // The Qt backend's platform: the main queue on Qt's event loop, Qt
  // WebEngine web views, libcurl for HTTP, the keychain through QtKeychain.
  // For a program that holds more than one backend and picks this one with
  // ORVPlatform::setCurrent().
  static std::shared_ptr<ORVPlatform> createPlatform();
};
