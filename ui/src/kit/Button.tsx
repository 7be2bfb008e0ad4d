import type { ButtonHTMLAttributes, ReactNode } from "react";
import { cx } from "./cx";

export type ButtonVariant = "primary" | "secondary" | "ghost" | "danger";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: "sm" | "md";
  icon?: ReactNode;
}

const variants: Record<ButtonVariant, string> = {
  // The hovered fill is a colour of its own, not a filter: lightened, the
  // fill under white text fell below 4.5:1.
  primary: "bg-accent-fill text-white shadow-card hover:bg-accent-fill-hover",
  secondary: "bg-card text-ink border border-edge shadow-card hover:border-muted",
  ghost: "text-muted hover:text-ink hover:bg-ink/5",
  danger: "bg-danger-soft text-danger hover:brightness-95",
};

const sizes = {
  sm: "h-7 px-2.5 text-[12.5px]",
  md: "h-9 px-3.5 text-[13.5px]",
};

export function Button({ variant = "secondary", size = "md", icon, className, children, type = "button", ...rest }: ButtonProps) {
  return (
    <button
      type={type}
      className={cx(
        "inline-flex items-center justify-center gap-1.5 whitespace-nowrap rounded-lg font-medium transition",
        "active:scale-[0.98] disabled:pointer-events-none disabled:opacity-45",
        variants[variant],
        sizes[size],
        className,
      )}
      {...rest}
    >
      {icon}
      {children}
    </button>
  );
}
